#pragma once
// The Airoha receiver window (TfrmAG) as plain data: its three modes, each with its size,
// caption, bottom panel and page, and the horizontal centring over the main window.
#include <QString>

enum class AirohaMode { Slas, Epo, Ntrip };

struct AirohaModeLayout {
    AirohaMode mode;
    int width;
    int height;
    const char* caption;
    bool bottomPanel;  // plB0: Hide, SLAS_ON, SLAS_OFF
};

const AirohaModeLayout& AirohaLayoutOf(AirohaMode mode);

// The window's left edge centred over the main window (the top stays where it is).
constexpr int CentredLeft(int mainLeft, int mainWidth, int width) {
    return mainLeft + (mainWidth - width) / 2;
}

class AirohaWindowModel {
public:
    // SwitchAG_SLAS, SwitchAG_EPO, SwitchAG_NTRIP: size, caption, panel and page.
    void Switch(AirohaMode mode) { mode_ = mode; }
    AirohaMode Mode() const { return mode_; }
    const AirohaModeLayout& Layout() const { return AirohaLayoutOf(mode_); }
    QString Caption() const { return QString::fromLatin1(Layout().caption); }

private:
    AirohaMode mode_ = AirohaMode::Ntrip;  // the NTRIP page is the one active at start
};
