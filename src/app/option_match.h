// How the options the entry takes out of the command line before a mode's
// own parser are spelt: --name, -name, --name=VALUE or -name=VALUE.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oxel::app {

/// What an argument names: one of the options (null when none) and the
/// value it carries after "=".
template <class Option>
struct OptionMatch {
  const Option* option = nullptr;
  std::optional<std::string> value;
};

/// Which of `options` (records with a `name`) the argument names.
template <class Option, size_t N>
OptionMatch<Option> matchOption(std::string_view arg, const Option (&options)[N]) {
  if (!arg.starts_with('-')) return {};
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const size_t eq = arg.find('=');
  for (const Option& o : options) {
    if (arg.substr(0, eq) != o.name) continue;
    if (eq == std::string_view::npos) return {&o, std::nullopt};
    return {&o, std::string(arg.substr(eq + 1))};
  }
  return {};
}

}  // namespace oxel::app
