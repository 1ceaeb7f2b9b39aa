#pragma once

#include <QString>

#include <optional>

namespace blumo {

// The texts of an idea the user fixes by hand; each one given replaces the one there.
struct IdeaTexts {
    std::optional<QString> title;
    std::optional<QString> words;
    std::optional<QString> note;
};

} // namespace blumo
