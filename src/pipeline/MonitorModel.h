#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <cstdint>
#include <vector>

// The NMEA monitor: the scrolling list of received lines and notices, with its display filter
// and colour rules. Bounded: past TrimAbove lines the oldest go, so that TrimTo remain.
using Rgb = uint32_t;  // 0xAARRGGBB

class MonitorModel {
public:
    enum class DrawMode { Idle, Plain, Colour };  // Idle: grey before the first connection
    static constexpr size_t TrimAbove = 2400;
    static constexpr size_t TrimTo = 1919;

    // Appends a line subject to the filter. Returns whether it was added.
    bool AddToMonitor(QByteArrayView text);
    // "....[" text "]...." "[hh:nn:ss.zzz]" "...." without filtering.
    void AddMarkerToMonitor(QByteArrayView text);
    // Appends a line without filtering and selects it, so the list scrolls to it (the echo of
    // a console command).
    void AddAndSelect(QByteArrayView text);
    // Index of the selected line (0 being the oldest held), or -1 when none is selected or it
    // was trimmed away.
    qsizetype Selected() const { return selected_; }
    void Clear();

    // The text of edNMEA_UI; kept trimmed and upper-cased.
    void SetFilter(QByteArrayView filter);
    QByteArray Filter() const { return filter_; }
    bool PassesFilter(QByteArrayView text) const;

    void SetDrawMode(DrawMode mode) { drawMode_ = mode; }
    DrawMode Mode() const { return drawMode_; }
    // While the FM/TMC receiver is connected, the second colour table applies.
    void SetTmcColours(bool on) { tmcColours_ = on; }
    bool TmcColours() const { return tmcColours_; }

    size_t Count() const { return count_; }
    // Line i, 0 being the oldest held.
    const QByteArray& Line(size_t i) const { return slots_[(first_ + i) % slots_.size()]; }
    QByteArray Last() const { return count_ == 0 ? QByteArray() : Line(count_ - 1); }
    bool Contains(QByteArrayView text) const;  // some line contains the text
    // Increases with every change; views repaint when it moved.
    quint64 Generation() const { return generation_; }

    // Colour of a line as drawn in the current mode (background is black except Idle).
    Rgb ColourOf(QByteArrayView text) const;
    Rgb Background() const;
    static Rgb SentenceColour(QByteArrayView text);
    static Rgb TmcColour(QByteArrayView text);

private:
    QByteArray& NextSlot();
    // A circular store whose slots keep their capacity, so a busy stream does not allocate.
    std::vector<QByteArray> slots_ = std::vector<QByteArray>(TrimAbove);
    size_t first_ = 0;
    size_t count_ = 0;
    QByteArray filter_;
    bool filterAll_ = true;
    DrawMode drawMode_ = DrawMode::Idle;
    bool tmcColours_ = false;
    quint64 generation_ = 0;
    qsizetype selected_ = -1;
};
