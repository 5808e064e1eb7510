#include "control/AssistDispatch.h"

#include <QByteArray>

#include "model/ReceiverModel.h"
#include "pipeline/MonitorModel.h"

namespace {
// Seconds after which the MediaTek EASY query follows the EPO upload's start.
constexpr uint32_t kEpoEasyQueryDelay = 2;
}  // namespace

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

AssistDispatch::AssistDispatch(ReceiverModel& model, MonitorModel& monitor, AssistHost host)
    : model_(model), monitor_(monitor), host_(std::move(host)) {}

AssistTarget AssistDispatch::UpdateAssistData() {
    const AssistTarget target = AssistTargetFor(model_);
    const std::function<void()>* hook = nullptr;
    switch (target) {
        case AssistTarget::None:
            return target;
        case AssistTarget::SirfSgee:
            hook = &host_.sirfSgee;
            break;
        case AssistTarget::MtkEpo:
            hook = &host_.mtkEpo;
            break;
        case AssistTarget::AirohaEpo:
            hook = &host_.airohaEpo;
            break;
        case AssistTarget::HedHdb:
            hook = &host_.hedHdb;
            break;
    }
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
