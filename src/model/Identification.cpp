#include "model/Identification.h"

#include "app/Session.h"

Identification::Identification(Session& session) : s_(session) {}

void Identification::Reset() { lastBurstSecond = 0; }

void Identification::OnNmeaRecognised() {
    FirmwareIdentity& id = s_.model.identity;
    if (id.identified) return;
    SendVersionQueryBurst();
    ++id.queryCount;
}

void Identification::ScheduleStep() {}

void Identification::SecondTickDuties() {}

void Identification::SendVersionQueryBurst() { s_.model.identity.armed = true; }

bool Identification::RunIdentificationChain(QByteArray& /*buffer*/) { return false; }
