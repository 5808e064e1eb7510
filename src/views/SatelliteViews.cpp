/*
 * Turns each completed GSV group from the parser into the data the satellite views draw.
 * PostProcessGsvGroup builds the group's satellites with their constellation and used state. Merge
 * folds them into per-constellation groups that outlive runs of other constellations. RebuildUsed
 * and RebuildTable then derive the used lists and the filtered, optionally sorted table from the
 * merged list, and RebuildGridAndBars and RebuildSky turn the table into the grid, bar and sky
 * models. The table, grid/bars and sky are replaced, their generation counter bumped and signal
 * emitted, only when the new data differs, and the sky is rebuilt lazily through skyDirty_ on the
 * next grid refresh or read.
 */
#include "views/SatelliteViews.h"

#include <algorithm>
#include <bit>

#include "model/ReceiverFamily.h"
#include "model/ReceiverModel.h"
#include "nmea/TwsNMEA.h"

namespace {
// One bit per Constellation value in a uint32_t mask; the eight values use bits 0-7.
uint32_t Bit(Constellation c) {
    return 1u << unsigned(c);
}

// What a complete GSV run of a talker vouches for even when it lists nobody: its own
// constellations, so that "none in view" empties them. A GN run speaks only through the
// satellites it lists.
uint32_t HomeConstellations(int talker) {
    switch (talker) {
        case StGPGSV:
            // A GP run also vouches for SBAS, so a complete GP run that lists no SBAS satellite
            // drops the SBAS group.
            return Bit(Constellation::Gps) | Bit(Constellation::Sbas);
        case StGLGSV:
            return Bit(Constellation::Glonass);
        case StGAGSV:
            return Bit(Constellation::Galileo);
        case StBDGSV:
        // Both the BD and GB talkers stand for BDS.
        case StGBGSV:
            return Bit(Constellation::Bds);
        case StGIGSV:
            return Bit(Constellation::NavIc);
        case StQZGSV:
            return Bit(Constellation::Qzss);
        default:
            return 0;
    }
}

bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
}  // namespace

// A row outside 0..3 gets an empty title instead of reading past the four-entry table.
QString GridModel::RowTitle(int row) {
    static const char* const Titles[RowCount] = {"C/No", "SV", "Az", "El"};
    return row >= 0 && row < RowCount ? QString::fromLatin1(Titles[row]) : QString();
}

// Builds the grid, bars and sky once here, so readers see blank models, every grid column black,
// before the first GSV group arrives.
SatelliteViews::SatelliteViews(TwsNMEA& nmea, ReceiverModel& model, QObject* parent)
    : QObject(parent), nmea_(nmea), model_(model) {
    RebuildGridAndBars();
    RebuildSky();
}

bool SatelliteViews::PostProcessGsvGroup() {
    // A mismatch between the GGA count and the used count only reports a debug line; it changes
    // nothing that is shown.
    const int ggaUsed = nmea_.gga.satellitesUsed;
    if (ggaUsed != model_.usedCount)
        emit DebugLine(
            QStringLiteral("GGA.CntSat:%1, GSA.CntSat:%2").arg(ggaUsed).arg(model_.usedCount));

    // The runs of the list that completed; a run cut short leaves its constellation as it was.
    const TGsvRecord& gsv = nmea_.gsv;
    // The parser's count is clamped to 0..MaxSatellites, so a negative or overlarge count cannot
    // index past gsv.sats.
    const int listed = std::clamp<int>(nmea_.state.gsvAccumulated, 0, MaxSatellites);
    const int family = model_.identity.family;
    // The used list of the GSA sentences that came before this list.
    const int16_t* used = gsv.used;
    const int16_t* usedEnd = gsv.used + std::min<int>(gsv.usedCount, MaxSatellites);
    // A PRN of 0 or less never counts as used, whatever the GSA list holds.
    auto isUsed = [&](int prn) { return prn > 0 && std::find(used, usedEnd, prn) != usedEnd; };

    // Scratch lists kept between groups: a 10 Hz stream does not allocate for each of them.
    std::vector<Satellite>& run = runScratch_;
    run.clear();
    std::vector<Constellation>& order = orderScratch_;
    order.clear();
    uint32_t covered = 0;
    // order records each constellation the first time one of its satellites appears, so the groups
    // follow the receiver's listing order; covered collects the same constellations as bits.
    for (int i = 0; i < listed; ++i) {
        const TSatEntry& e = gsv.sats[i];
        Satellite s;
        s.prn = e.prn;
        s.elevation = e.elevation;
        s.azimuth = e.azimuth;
        s.cno = e.snr;
        s.cno2 = e.snr2;
        s.constellation = ConstellationOf(e.prn, e.talker, family);
        s.state = StateOf(s.cno, isUsed(s.prn));
        if (!(covered & Bit(s.constellation))) order.push_back(s.constellation);
        covered |= Bit(s.constellation);
        run.push_back(s);
    }
    // Adds the home constellations of every talker whose bit is set in gsv.talkers: a GL run that
    // listed nobody still covers GLONASS, and Merge then empties it.
    for (int t = StGNGSV; t <= StGIGSV; ++t)
        if (gsv.talkers & (1u << t)) covered |= HomeConstellations(t);

    // With nothing covered (no satellites and no talker of its own), the earlier groups stay as
    // they were.
    if (covered != 0) Merge(run, covered, order);
    // Each GSA used list belongs to the group it came with. A GSA that ends the group is the
    // start of the next one's list, which its following sentences still add to.
    if (!IsGsaType(nmea_.state.currentType)) nmea_.gsa.count = 0;

    // The used lists, the table and the switches are all worked out from the merged all_ list, so
    // they must follow Merge.
    RebuildUsed();
    RebuildTable();
    UpdateSwitches();
    // The sky plot follows with the grid (at most every 800 ms), or when it is read.
    skyDirty_ = true;
    return true;
}

// The constellations a run covers replace theirs; the others keep theirs. Receivers that send
// one constellation per run (a GSA between them, or one talker per epoch) thus show them all.
// A constellation that no run refreshed during a whole round of the receiver's runs (from one
// constellation to the next time it comes again) has gone and is dropped.
void SatelliteViews::Merge(const std::vector<Satellite>& run, uint32_t covered,
                           const std::vector<Constellation>& order) {
    // Example: runs GPS, then GLONASS, then GPS. The first sets cycle_ to GPS; the second has no
    // overlap and makes it GPS|GLONASS; the third overlaps, so a round is complete, any group
    // outside GPS|GLONASS (say Galileo left from earlier) is dropped and cycle_ restarts at GPS.
    if (covered & cycle_) {
        const uint32_t refreshed = cycle_ | covered;
        std::erase_if(groups_, [&](const Group& g) { return !(refreshed & Bit(g.constellation)); });
        cycle_ = covered;
    } else {
        cycle_ |= covered;
    }

    // A constellation covered only through its talker, with no satellite in the run, is none in
    // view, and its group is removed.
    for (int c = 0; c < ConstellationCount; ++c) {
        const auto constellation = Constellation(c);
        if (!(covered & Bit(constellation))) continue;
        if (std::find(order.begin(), order.end(), constellation) == order.end())
            std::erase_if(groups_,
                          [&](const Group& g) { return g.constellation == constellation; });
    }
    // Each listed constellation replaces its group's satellites wholesale; a constellation new to
    // groups_ is appended at the end, keeping first-arrival order.
    for (Constellation constellation : order) {
        auto it = std::find_if(groups_.begin(), groups_.end(),
                               [&](const Group& g) { return g.constellation == constellation; });
        if (it == groups_.end()) it = groups_.insert(groups_.end(), Group{constellation, {}});
        it->sats.clear();
        for (const Satellite& s : run)
            if (s.constellation == constellation) it->sats.push_back(s);
    }

    // Flattens the groups in order, stopping at MaxSatellites; satellites of later groups past the
    // cap are left out of all_.
    std::vector<Satellite>& all = allScratch_;
    all.clear();
    for (const Group& g : groups_)
        for (const Satellite& s : g.sats)
            if (all.size() < size_t(MaxSatellites)) all.push_back(s);
    // all_ and the table counter change only when the flattened list differs, so an unchanged
    // epoch repaints nothing.
    if (all != all_) {
        all_.swap(all);
        ++tableGeneration_;
        emit TableChanged();
    }
}

// Built from all_, not the table, so used satellites count even when the table leaves them out.
// Example: PRN 70 is stored as 6, PRN 205 as 5; used PRNs outside the three ranges are not listed.
void SatelliteViews::RebuildUsed() {
    // Filled in place: the lists keep their storage from group to group.
    UsedLists& used = used_;
    used.gps.clear();
    used.glonass.clear();
    used.bds.clear();
    for (const Satellite& s : all_) {
        if (s.state != SatState::Used) continue;
        if (InRange(s.prn, 1, 32))
            used.gps.push_back(s.prn);
        else if (InRange(s.prn, 65, 92))
            used.glonass.push_back(s.prn - 64);
        else if (InRange(s.prn, 200, 255))
            used.bds.push_back(s.prn - 200);
    }
}

void SatelliteViews::RebuildTable() {
    std::vector<Satellite>& table = tableScratch_;
    table.clear();
    for (const Satellite& s : all_)
        if (options_.showNoSignal || s.cno >= 1) table.push_back(s);
    if (options_.sortByPrn) {
        // In PRN order, entry order among equals; of equal PRNs only the first stays.
        std::stable_sort(table.begin(), table.end(),
                         [](const Satellite& a, const Satellite& b) { return a.prn < b.prn; });
        table.erase(
            std::unique(table.begin(), table.end(),
                        [](const Satellite& a, const Satellite& b) { return a.prn == b.prn; }),
            table.end());
    }
    if (table != table_) {
        table_.swap(table);
        ++tableGeneration_;
        emit TableChanged();
    }
}

// The column count follows the table size first, so the grid and bars are built for the new count;
// the sky is rebuilt only if a GSV group marked it dirty.
void SatelliteViews::SatelliteGridRefresh() {
    columns_.Refresh(int(table_.size()));
    RebuildGridAndBars();
    if (skyDirty_) RebuildSky();
}

// Reached from the const readers Sky and SkyGeneration; the const_cast lets a read run the pending
// rebuild, which clears skyDirty_.
void SatelliteViews::EnsureSky() const {
    // A reader between two refreshes sees the latest groups too.
    if (skyDirty_) const_cast<SatelliteViews*>(this)->RebuildSky();
}

void SatelliteViews::RebuildGridAndBars() {
    const PrnFolding folding = Folding();
    const int columns = columns_.Count();

    GridModel grid;
    grid.columns = columns;
    grid.pointSize = GridFontSize(columns);
    grid.cells.resize(size_t(columns));
    for (int c = 0; c < columns; ++c) {
        auto& col = grid.cells[size_t(c)];
        // Columns past the table stay without text and black, at the base point size with no
        // narrow-column bump.
        if (c >= int(table_.size())) {
            for (GridCell& cell : col) {
                cell.background = SatColours::Black;
                cell.pointSize = grid.pointSize;
            }
            continue;
        }
        const Satellite& s = table_[size_t(c)];
        col[GridModel::CnoRow].text = QString::number(s.cno);
        col[GridModel::CnoRow].background = StateColour(s.state);
        col[GridModel::SvRow].text = PrnLabel(s.prn, folding);
        if (options_.markBds && IsBdsNumber(s.prn))
            col[GridModel::SvRow].foreground = SatColours::BdsNumber;
        col[GridModel::AzRow].text = QString::number(s.azimuth);
        col[GridModel::ElRow].text = QString::number(s.elevation);
        // Narrow columns: short numbers get one size more to stay readable.
        for (GridCell& cell : col)
            cell.pointSize = grid.pointSize + (columns > 39 && cell.text.size() < 3 ? 1 : 0);
    }

    BarsModel bars;
    bars.slotCount = columns;
    bars.axisTicks = columns + 1;
    // The second-C/No text size depends on the table size, not the column count: 21 satellites
    // give 8 points.
    bars.cno2PointSize = table_.size() > 20 ? 8 : 9;
    // One bar per column at most: satellites past the column count stay in the table but get no
    // bar.
    const int shown = std::min<int>(int(table_.size()), columns);
    for (int i = 0; i < shown; ++i) {
        const Satellite& s = table_[size_t(i)];
        SignalBar b;
        b.prn = s.prn;
        b.label = PrnLabel(s.prn, folding);
        b.cno = s.cno;
        b.cno2 = s.cno2;
        b.state = s.state;
        // Slots count from 1, so the first satellite takes slot 1 of `columns`.
        b.geometry = BarFor(i + 1, columns, s.cno);
        b.cno2Y = b.geometry.top - BarCno2Rise;
        bars.bars.push_back(b);
    }
    // With no reference, referenceCno and referenceY stay 0, the value that means no line.
    if (referenceCno_ > 0) {
        bars.referenceCno = referenceCno_;
        bars.referenceY = CnoToY(referenceCno_);
    }

    // Grid and bars share one counter and one signal, so both are replaced together when either
    // differs.
    if (grid != grid_ || bars != bars_) {
        grid_ = std::move(grid);
        bars_ = std::move(bars);
        ++gridGeneration_;
        emit GridChanged();
    }
}

void SatelliteViews::RebuildSky() {
    // Cleared first, so a direct rebuild also satisfies any pending lazy one.
    skyDirty_ = false;
    const FirmwareIdentity& id = model_.identity;
    const PrnFolding folding = Folding();
    SkyModel sky;
    sky.style = options_.skyStyle;
    // The radius follows the background choice, so positions use the smaller BDS horizon whenever
    // that picture is drawn.
    sky.bdsBackground = UsesBdsSkyBackground(id.primarySet) || model_.features.skyBdsForced;
    sky.radius = sky.bdsBackground ? SkyRadiusBds : SkyRadius;
    // antennaStatus stays 0 unless the receiver reports its antenna and the status lies in
    // AntennaOk..AntennaShort.
    if (id.antennaReport && model_.antennaStatus >= AntennaOk &&
        model_.antennaStatus <= AntennaShort)
        sky.antennaStatus = model_.antennaStatus;

    // Walks the table backwards so its first entries are drawn last, on top of later ones.
    for (auto it = table_.rbegin(); it != table_.rend(); ++it) {
        const Satellite& s = *it;
        if (!SkyShows(sky.style, id.displaySet, id.family, s.prn)) continue;
        SkyItem item;
        item.prn = s.prn;
        item.label = PrnLabel(s.prn, folding);
        item.at =
            SkyPosition(s.elevation, s.azimuth, SkyModel::Width, SkyModel::Height, sky.radius);
        item.constellation = s.constellation;
        item.state = s.state;
        item.fill = StateColour(s.state);
        const bool bdsNumber = options_.markBds && IsBdsNumber(s.prn);
        if (sky.style == SkyStyle::Dots) {
            // PRN 200 and up gets a BDS marker: 6 pixels once a BDS GSV was seen, 8 before; other
            // dots are 14. Without the outline option the outline takes the fill colour, so no
            // outline shows.
            item.bdsMarker = s.prn >= 200;
            item.size = item.bdsMarker ? (folding.bdsSeen ? 6 : 8) : 14;
            if (!options_.outline)
                item.outline = item.fill;
            else
                item.outline = item.bdsMarker ? SatColours::BdsNumber : OutlineColour(s.state);
            item.labelColour = bdsNumber ? SatColours::BdsNumber : SatColours::Black;
            item.labelPointSize = 7;
        } else {
            // HED receivers send SBAS as 120-140.
            Constellation symbolOf = s.constellation;
            if (id.family == FamHED && InRange(s.prn, 120, 140)) symbolOf = Constellation::Sbas;
            item.symbol = SymbolIndex(symbolOf, s.state);
            item.size = sky.style == SkyStyle::LargeSymbols ? 24 : 20;
            item.outline = OutlineColour(s.state);
            item.labelColour = bdsNumber                       ? SatColours::BdsNumber
                               : s.state == SatState::NoSignal ? SatColours::NoSignalText
                                                               : SatColours::Black;
            // Labels of three or more characters, such as 120, drop to 7 points; shorter ones use
            // 8.
            item.labelPointSize = item.label.size() > 2 ? 7 : 8;
            if (sky.style == SkyStyle::LargeSymbols && options_.skyLetters)
                item.letter = ConstellationLetter(s.constellation);
        }
        sky.items.push_back(item);
    }

    if (sky != sky_) {
        sky_ = std::move(sky);
        ++skyGeneration_;
        emit SkyChanged();
    }
}

// Drops the groups and the round in progress, so the next GSV group starts a fresh round; the
// table signal fires only if there was something to empty.
void SatelliteViews::ClearSatelliteViews() {
    groups_.clear();
    cycle_ = 0;
    used_ = UsedLists();
    if (!all_.empty() || !table_.empty()) {
        all_.clear();
        table_.clear();
        ++tableGeneration_;
        emit TableChanged();
    }
    columns_.Reset();
    RebuildGridAndBars();
    RebuildSky();
}

// The counter moves and the signal fires after UpdateSwitches whether or not it reported a change,
// so a reset always repaints the switches.
void SatelliteViews::ResetSwitches() {
    switches_.Reset();
    UpdateSwitches();
    ++switchGeneration_;
    emit SwitchesChanged();
}

void SatelliteViews::ResetGridColumns() {
    columns_.Reset();
    // Rebuilds grid and bars only; the sky does not use the column count.
    RebuildGridAndBars();
}

void SatelliteViews::RefreshSky() {
    RebuildSky();
}

void SatelliteViews::UpdateSwitches() {
    // Update returns whether the switches changed; only then does the counter move.
    if (switches_.Update(nmea_.state.seenGsv, model_.identity.displaySet)) {
        ++switchGeneration_;
        emit SwitchesChanged();
    }
}

bool SatelliteViews::FilterBoxesOffered() const {
    return model_.identity.family == FamAG || model_.identity.family == FamRTK;
}

PrnFolding SatelliteViews::Folding() const {
    PrnFolding f;
    f.bdsSeen = nmea_.state.bdsSeen;
    f.galileoSeen = nmea_.state.galileoSeen;
    // keepBdsNumbers only counts on HED receivers; on any other family the option has no effect on
    // labels.
    f.keepBdsNumbers = model_.identity.family == FamHED && options_.keepBdsNumbers;
    return f;
}

void SatelliteViews::SetOptions(const SatelliteViewOptions& options) {
    // Equal options return early, so setting the same options again repaints nothing.
    if (options == options_) return;
    options_ = options;
    // The parser's own keepBdsNumbers is kept in step with the view option.
    nmea_.options.keepBdsNumbers = options.keepBdsNumbers;
    // The table goes first, since the grid, bars and sky are built from it.
    RebuildTable();
    RebuildGridAndBars();
    RebuildSky();
}

void SatelliteViews::ClickSwitch(ConstellationSwitches::Label label) {
    const int set = switches_.Click(label);
    // A negative set means the click chose no new display set, and nothing changes.
    if (set < 0) return;
    // The chosen set goes into the receiver model, which SkyShows reads in RebuildSky; the grid
    // does not depend on it.
    model_.identity.displaySet = ConstellationSet(set);
    UpdateSwitches();
    RebuildSky();
}

void SatelliteViews::SetFilterBox(ConstellationSwitches::Box box, bool ticked) {
    switches_.SetBox(box, ticked);
    // The box states are written into the parser's options; the counter moves on every call,
    // changed or not.
    switches_.ApplyTo(nmea_.options);
    ++switchGeneration_;
    emit SwitchesChanged();
}

void SatelliteViews::SetReferenceCno(int cno) {
    // A negative C/No is stored as 0, the value that removes the line.
    referenceCno_ = std::max(cno, 0);
    RebuildGridAndBars();
}

void SatelliteViews::SetReferenceFromInput(const QString& answer) {
    bool ok = false;
    // Example: " 35 " trims to 35 and sets the line; "abc" fails toInt and removes it.
    const int cno = answer.trimmed().toInt(&ok);
    SetReferenceCno(ok ? cno : 0);
}
