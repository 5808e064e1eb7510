#pragma once
#include <QJsonObject>

class Session;

// The session as one JSON object: what was received, the fix, the satellites, the stream
// state and the identification. Printed by the headless modes.
QJsonObject SessionReport(const Session& session);
