#pragma once
// "update AGPS data": the one button that hands over to the assistance-data feature of the
// connected receiver.
#include <QString>
#include <cstdint>
#include <functional>

#include "assist/AssistOutcome.h"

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
    // The window's way in: opens the feature's window or page.
    std::function<void()> sirfSgee;
    std::function<void()> mtkEpo;
    std::function<void()> airohaEpo;
    std::function<void()> hedHdb;
    // Without windows or questions (headless): loads SOURCE, a file path or an http(s)://
    // address, into the receiver. The feature calls AssistDispatch::Report once it has ended,
    // whether it succeeded or not.
    std::function<void(const QString& source)> sirfSgeeFrom;
    std::function<void(const QString& source)> mtkEpoFrom;
    std::function<void(const QString& source)> airohaEpoFrom;
    std::function<void(const QString& source)> hedHdbFrom;
};

// The outcome's kind for a target: "sirf_sgee", "mtk_epo", "airoha_epo", "hd_agps".
const char* AssistKindName(AssistTarget target);

class AssistDispatch {
public:
    AssistDispatch(ReceiverModel& model, MonitorModel& monitor, AssistHost host);
    // The toolbar's "update AGPS data". Returns the target it handed over to.
    AssistTarget UpdateAssistData();
    // The same without windows: the file or address SOURCE goes into the receiver. When the
    // receiver has no assistance data, or this build lacks the feature, the outcome is
    // finished at once with a message saying so.
    AssistTarget UpdateAssistDataFrom(const QString& source);

    // The window fills its hooks after the session is built.
    AssistHost& Host() { return host_; }
    void Report(const AssistOutcome& outcome);
    const AssistOutcome& Outcome() const { return outcome_; }

private:
    const std::function<void()>* WindowHook(AssistTarget target) const;

    AssistOutcome outcome_;
    ReceiverModel& model_;
    MonitorModel& monitor_;
    AssistHost host_;
};
