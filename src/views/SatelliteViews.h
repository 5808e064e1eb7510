#pragma once
// The satellite side of the main window as plain data: every satellite in view of every
// constellation with its state, the display table, the satellite grid, the signal bars, the
// sky plot and the constellation switches. Widgets paint what is here and repaint when a
// generation counter moved; tests read it directly.
#include <QObject>
#include <QString>
#include <array>
#include <vector>

#include "views/ConstellationSwitches.h"
#include "views/GridColumns.h"
#include "views/SatelliteRules.h"
#include "views/SatelliteTypes.h"

class TwsNMEA;
struct ReceiverModel;

struct SatelliteViewOptions {
    bool showNoSignal = false;    // keep satellites without signal in the table
    bool sortByPrn = false;       // the table in PRN order (one entry per PRN)
    bool outline = false;         // sky dots outlined in the darker state colours
    bool markBds = false;         // BDS numbers in red
    bool keepBdsNumbers = false;  // HED receivers (family 15): BDS numbers as sent
    SkyStyle skyStyle = SkyStyle::Symbols;
    bool skyLetters = false;  // large symbols carry the constellation letter
    friend bool operator==(const SatelliteViewOptions&, const SatelliteViewOptions&) = default;
};

// Satellites used in the fix, per constellation, as the 3D globe view reads them.
struct UsedLists {
    std::vector<int> gps;      // 1-32
    std::vector<int> glonass;  // 65-92, stored as PRN - 64
    std::vector<int> bds;      // 200-255, stored as PRN - 200
    friend bool operator==(const UsedLists&, const UsedLists&) = default;
};

struct GridCell {
    QString text;
    Rgb background = SatColours::White;
    Rgb foreground = SatColours::Black;
    int pointSize = 9;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The satellite grid: a title column, then one column per satellite; rows "C/No", "SV" (the
// folded number), "Az", "El". Text is right-aligned; columns without a satellite are black.
struct GridModel {
    enum Row { CnoRow, SvRow, AzRow, ElRow };
    static constexpr int RowCount = 4;
    static QString RowTitle(int row);

    int columns = MinGridColumns;  // satellite columns; the grid has one more for the titles
    int pointSize = 9;
    std::vector<std::array<GridCell, RowCount>> cells;  // `columns` entries
    friend bool operator==(const GridModel&, const GridModel&) = default;
};

struct SignalBar {
    int prn = 0;
    QString label;  // folded number, written under the slot
    int cno = 0;
    int cno2 = 0;
    SatState state = SatState::NoSignal;
    BarGeometry geometry;  // x in plot pixels, y in the 135-pixel strip
    int cno2Y = 0;         // top of the second C/No text (13 pixels above the bar)
    friend bool operator==(const SignalBar&, const SignalBar&) = default;
};

// The signal bars: one slot per grid column over the 735-pixel plot.
struct BarsModel {
    int slotCount = MinGridColumns;
    int axisTicks = MinGridColumns + 1;
    std::vector<SignalBar> bars;  // the shown satellites, at most one per slot
    int cno2PointSize = 9;        // 8 with more than 20 satellites
    int referenceCno = 0;         // the C/No reference line; 0 when none
    int referenceY = 0;
    friend bool operator==(const BarsModel&, const BarsModel&) = default;
};

struct SkyItem {
    int prn = 0;
    QString label;  // folded number
    SkyPoint at;    // centre of the symbol on the plot
    Constellation constellation = Constellation::Unknown;
    SatState state = SatState::NoSignal;
    int symbol = 0;          // symbol set index (symbol styles)
    int size = 20;           // symbol size, or the dot's / BDS marker's size
    bool bdsMarker = false;  // dots style: a BDS marker instead of a circle
    Rgb fill = SatColours::Tracked;
    Rgb outline = SatColours::Tracked;
    Rgb labelColour = SatColours::Black;
    int labelPointSize = 8;
    char letter = 0;  // large symbols with letters: Q, B, A, G, W, L
    friend bool operator==(const SkyItem&, const SkyItem&) = default;
};

// The sky plot in its own pixels (Width x Height); a widget scales it to its size.
struct SkyModel {
    static constexpr int Width = 200;
    static constexpr int Height = 200;
    SkyStyle style = SkyStyle::Symbols;
    int radius = SkyRadius;
    bool bdsBackground = false;
    int antennaStatus = 0;       // 1 OK, 2 open, 3 short when the receiver reports it
    std::vector<SkyItem> items;  // in drawing order: the table's last entry first
    friend bool operator==(const SkyModel&, const SkyModel&) = default;
};

class SatelliteViews : public QObject {
    Q_OBJECT
public:
    // Reads the parser's GSV list and GSA used list (and consumes the latter, as each used
    // list belongs to one group); reads the receiver model and writes its displaySet when a
    // switch is clicked.
    SatelliteViews(TwsNMEA& nmea, ReceiverModel& model, QObject* parent = nullptr);

    // ---- What the dispatcher calls ----
    // A GSV group ended: the constellations it lists replace theirs, the others stay.
    bool PostProcessGsvGroup();
    // The grid and the bars (the dispatcher keeps it to one per 800 ms; the tick calls it too).
    void SatelliteGridRefresh();
    // Empties the satellites, the used lists and the grid; bars and sky follow.
    void ClearSatelliteViews();

    // ---- What the session and the tick call ----
    void ResetSwitches();     // on connect
    void ResetGridColumns();  // back to 12 columns
    void RefreshSky();        // background picture or antenna status changed

    // ---- The model ----
    // Every satellite in view, every constellation, no-signal ones included.
    const std::vector<Satellite>& Satellites() const { return all_; }
    // The display table the grid, bars and sky show (no-signal entries only when asked).
    const std::vector<Satellite>& Table() const { return table_; }
    const UsedLists& Used() const { return used_; }
    const GridModel& Grid() const { return grid_; }
    const BarsModel& Bars() const { return bars_; }
    const SkyModel& Sky() const {
        EnsureSky();
        return sky_;
    }
    const ConstellationSwitches& Switches() const { return switches_; }
    // The filter check boxes are offered to AG and RTK receivers only.
    bool FilterBoxesOffered() const;
    PrnFolding Folding() const;

    // ---- Options and the user's actions ----
    const SatelliteViewOptions& Options() const { return options_; }
    void SetOptions(const SatelliteViewOptions& options);
    void ClickSwitch(ConstellationSwitches::Label label);
    void SetFilterBox(ConstellationSwitches::Box box, bool ticked);
    void SetReferenceCno(int cno);  // 0 or less removes the line
    // The answer to the "CN : " input box: a number sets the line, anything else removes it.
    void SetReferenceFromInput(const QString& answer);

    // Each view repaints only when its counter moved.
    quint64 TableGeneration() const { return tableGeneration_; }
    quint64 GridGeneration() const { return gridGeneration_; }
    quint64 SkyGeneration() const {
        EnsureSky();
        return skyGeneration_;
    }
    quint64 SwitchGeneration() const { return switchGeneration_; }

signals:
    void TableChanged();
    void GridChanged();  // grid and bars
    void SkyChanged();
    void SwitchesChanged();
    void DebugLine(const QString& text);  // for the debug memo

private:
    struct Group {
        Constellation constellation;
        std::vector<Satellite> sats;
    };
    void Merge(const std::vector<Satellite>& run, uint32_t covered,
               const std::vector<Constellation>& order);
    void RebuildTable();
    void RebuildGridAndBars();
    void RebuildSky();
    void EnsureSky() const;
    void RebuildUsed();
    void UpdateSwitches();

    TwsNMEA& nmea_;
    ReceiverModel& model_;
    SatelliteViewOptions options_;
    std::vector<Group> groups_;  // in the order the constellations first came
    uint32_t cycle_ = 0;         // constellations refreshed since one came round again
    std::vector<Satellite> all_;
    std::vector<Satellite> table_;
    UsedLists used_;
    GridColumns columns_;
    GridModel grid_;
    BarsModel bars_;
    SkyModel sky_;
    ConstellationSwitches switches_;
    int referenceCno_ = 0;
    quint64 tableGeneration_ = 0;
    quint64 gridGeneration_ = 0;
    quint64 skyGeneration_ = 0;
    bool skyDirty_ = false;
    std::vector<Satellite> runScratch_, allScratch_, tableScratch_;
    std::vector<Constellation> orderScratch_;  // groups arrived since the sky was last worked out
    quint64 switchGeneration_ = 0;
};
