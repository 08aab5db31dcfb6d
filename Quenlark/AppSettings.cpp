/*
 * Reads preferences from the user defaults, replacing missing values with defaults and forcing
 * integers into range.
 */
#include "Quenlark/AppSettings.h"

#include "Quenlark/UserDefaults.h"

#include <algorithm>

namespace quenlark::AppSettings {

bool autoConnect(const UserDefaults &defaults)
{
    return defaults.boolean(autoConnectKey).value_or(true);
}

qint64 integer(const UserDefaults &defaults, const QString &key, qint64 defaultValue, qint64 minimum,
               qint64 maximum)
{
    // The default is clamped too, and minimum must not exceed maximum. With volumeStepPercent, a
    // stored 40 reads as 25 and 0 as 1.
    return std::clamp(defaults.integer(key).value_or(defaultValue), minimum, maximum);
}

qint64 integer(const UserDefaults &defaults, const IntegerSetting &setting)
{
    return integer(defaults, setting.key, setting.defaultValue, setting.minimum, setting.maximum);
}

} // namespace quenlark::AppSettings
