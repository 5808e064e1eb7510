#pragma once
#include <QList>

#include "sim/SimProfiles.h"

// The receiver families as they answer the program's version queries: one row per family the
// identification knows, plus receivers that answer late or in two dialects. Part of the profile
// table (SimProfiles()).
QList<SimProfile> SimIdentificationProfiles();
