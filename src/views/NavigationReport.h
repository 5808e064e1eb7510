#pragma once
#include <QJsonObject>

struct NavigationModel;

// The navigation panel as JSON: every value label as {"value": number or null, "text": label},
// the gauges, the odometer and the speed chart. README.md describes the keys.
QJsonObject NavigationJson(const NavigationModel& model);
