#pragma once
// "update AGPS data": the one button that hands over to the assistance-data feature of the
// connected receiver.
#include <cstdint>
#include <functional>

class MonitorModel;
struct ReceiverModel;

enum class AssistTarget : uint8_t {
    None,
    SirfSgee,   // the SiRF extended-ephemeris window (SiRF IV firmware)
    MtkEpo,     // the MediaTek EPO upload (the maker's MediaTek-based firmware)
    AirohaEpo,  // the Airoha settings window on its EPO page (PAIR-speaking firmware)
    HedHdb,     // the HDB download and, when it succeeds, its upload (HED receivers)
};
// First match wins, in the order of the enumeration.
AssistTarget AssistTargetFor(const ReceiverModel& model);
const char* AssistTargetName(AssistTarget target);

// The features' entry points; an empty one is a feature this build does not have.
struct AssistHost {
    std::function<void()> sirfSgee;
    std::function<void()> mtkEpo;
    std::function<void()> airohaEpo;
    std::function<void()> hedHdb;
};

class AssistDispatch {
public:
    AssistDispatch(ReceiverModel& model, MonitorModel& monitor, AssistHost host);
    // The toolbar's "update AGPS data". Returns the target it handed over to.
    AssistTarget UpdateAssistData();

private:
    ReceiverModel& model_;
    MonitorModel& monitor_;
    AssistHost host_;
};
