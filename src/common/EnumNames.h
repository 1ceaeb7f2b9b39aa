#pragma once

#include <QString>

#include <array>
#include <optional>

namespace blumo {

// Enumerations whose text form is the case name: names[i] is the name of the case with value i.
template <typename E, size_t N>
QString enumName(const std::array<const char*, N>& names, E value)
{
    return QString::fromLatin1(names[static_cast<size_t>(value)]);
}

template <typename E, size_t N>
std::optional<E> enumFromName(const std::array<const char*, N>& names, const QString& text)
{
    for (size_t i = 0; i < N; ++i)
        if (text == QLatin1String(names[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

} // namespace blumo
