/*
 * Picks the assistance-data feature for the connected receiver from its firmware identity and
 * hands control to the matching host hook. The windowed path opens the feature, and the headless
 * path passes it a source. An empty hook gives a monitor marker or an outcome that is finished at
 * once. The headless path clears the shared outcome before the hook runs, and the feature later
 * calls Report to store its result.
 */
#include "control/AssistDispatch.h"

#include <QByteArray>

#include "model/ReceiverModel.h"
#include "pipeline/MonitorModel.h"

namespace {
// Seconds after which the MediaTek EASY query follows the EPO upload's start.
constexpr uint32_t kEpoEasyQueryDelay = 2;
}  // namespace

// Flags are tested in a fixed priority, so a receiver flagged for both sgee and mtkEpo gets
// SirfSgee, and the HED family is tested last.
AssistTarget AssistTargetFor(const ReceiverModel& model) {
    const FirmwareIdentity& id = model.identity;
    const struct {
        bool applies;
        AssistTarget target;
    } kOrder[] = {
        {id.sgee, AssistTarget::SirfSgee},
        {id.mtkEpo, AssistTarget::MtkEpo},
        {id.airohaEpo, AssistTarget::AirohaEpo},
        {id.family == FamHED, AssistTarget::HedHdb},
    };
    for (const auto& row : kOrder)
        if (row.applies) return row.target;
    return AssistTarget::None;
}

const char* AssistTargetName(AssistTarget target) {
    switch (target) {
        case AssistTarget::SirfSgee:
            return "SiRF SGEE";
        case AssistTarget::MtkEpo:
            return "MediaTek EPO";
        case AssistTarget::AirohaEpo:
            return "Airoha EPO";
        case AssistTarget::HedHdb:
            return "HD AGPS";
        case AssistTarget::None:
            break;
    }
    return "";
}

// Gives the machine-readable kind stored in AssistOutcome::kind; None gives an empty kind.
const char* AssistKindName(AssistTarget target) {
    switch (target) {
        case AssistTarget::SirfSgee:
            return "sirf_sgee";
        case AssistTarget::MtkEpo:
            return "mtk_epo";
        case AssistTarget::AirohaEpo:
            return "airoha_epo";
        case AssistTarget::HedHdb:
            return "hd_agps";
        case AssistTarget::None:
            break;
    }
    return "";
}

AssistDispatch::AssistDispatch(ReceiverModel& model, MonitorModel& monitor, AssistHost host)
    : model_(model), monitor_(monitor), host_(std::move(host)) {}

// Returns a pointer into host_, so hooks filled later through Host() are seen; the pointer is null
// only for None.
const std::function<void()>* AssistDispatch::WindowHook(AssistTarget target) const {
    switch (target) {
        case AssistTarget::SirfSgee:
            return &host_.sirfSgee;
        case AssistTarget::MtkEpo:
            return &host_.mtkEpo;
        case AssistTarget::AirohaEpo:
            return &host_.airohaEpo;
        case AssistTarget::HedHdb:
            return &host_.hedHdb;
        case AssistTarget::None:
            break;
    }
    return nullptr;
}

AssistTarget AssistDispatch::UpdateAssistData() {
    const AssistTarget target = AssistTargetFor(model_);
    const std::function<void()>* hook = WindowHook(target);
    // No target means no window and no message.
    if (!hook) return target;
    // A target with an empty hook gets a monitor line instead, e.g. "update AGPS data: Airoha EPO
    // is not available in this build".
    if (!*hook) {
        monitor_.AddMarkerToMonitor(QByteArray("update AGPS data: ") + AssistTargetName(target) +
                                    " is not available in this build");
        return target;
    }
    // The one-second tick sends "$PMTK869,0*29" then, if the receiver is still a MediaTek one.
    if (target == AssistTarget::MtkEpo)
        model_.windows.easyQuery = model_.Deadline(kEpoEasyQueryDelay);
    (*hook)();
    return target;
}

AssistTarget AssistDispatch::UpdateAssistDataFrom(const QString& source) {
    const AssistTarget target = AssistTargetFor(model_);
    const std::function<void(const QString&)>* hook = nullptr;
    switch (target) {
        case AssistTarget::SirfSgee:
            hook = &host_.sirfSgeeFrom;
            break;
        case AssistTarget::MtkEpo:
            hook = &host_.mtkEpoFrom;
            break;
        case AssistTarget::AirohaEpo:
            hook = &host_.airohaEpoFrom;
            break;
        case AssistTarget::HedHdb:
            hook = &host_.hedHdbFrom;
            break;
        case AssistTarget::None:
            break;
    }
    // Cleared first, so an earlier run's result or finished flag never carries over; a hook that
    // reports synchronously overwrites it through Report.
    outcome_ = AssistOutcome{};
    outcome_.kind = QString::fromLatin1(AssistKindName(target));
    // None has no hook at all, while a known target with an empty hook finishes with a message
    // naming the target.
    if (!hook || !*hook) {
        outcome_.finished = true;
        outcome_.result = target == AssistTarget::None
                              ? QStringLiteral("This receiver takes no assistance data")
                              : QStringLiteral("%1 is not available in this build")
                                    .arg(QLatin1String(AssistTargetName(target)));
        return target;
    }
    (*hook)(source);
    return target;
}

// Forces finished whatever the feature set, so anyone polling Outcome() sees that the run has
// ended.
void AssistDispatch::Report(const AssistOutcome& outcome) {
    outcome_ = outcome;
    outcome_.finished = true;
}
