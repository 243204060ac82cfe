#include "app/image_options.h"

#include <optional>
#include <string_view>

#include "base/format.h"

namespace oxel::app {
namespace {

struct Option {
  std::string_view name;
  int64_t minimum;
  int64_t computer::ImageLimits::*field;
};

constexpr Option kOptions[] = {
    {"image-budget", computer::kMinImageBudget, &computer::ImageLimits::maxBase64},
    {"image-max-edge", computer::kMinImageMaxEdge, &computer::ImageLimits::maxEdge},
};

// The option an argument names, and the value it carries after "=".
struct Named {
  const Option* option = nullptr;
  std::optional<std::string> value;
};

Named named(std::string_view arg) {
  if (!arg.starts_with('-')) return {};
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const size_t eq = arg.find('=');
  for (const Option& o : kOptions) {
    if (arg.substr(0, eq) != o.name) continue;
    if (eq == std::string_view::npos) return {&o, std::nullopt};
    return {&o, std::string(arg.substr(eq + 1))};
  }
  return {};
}

}  // namespace

Result<computer::ImageLimits> takeImageLimits(std::vector<std::string>& args,
                                              size_t from) {
  computer::ImageLimits limits;
  for (size_t i = from; i < args.size() && args[i] != "--";) {
    Named n = named(args[i]);
    if (n.option == nullptr) {
      ++i;
      continue;
    }
    size_t taken = 1;
    if (!n.value) {
      if (i + 1 >= args.size()) return fail(cat("--", n.option->name, " 缺少值"));
      n.value = args[i + 1];
      taken = 2;
    }
    auto v = computer::parseImageLimit(cat("--", n.option->name), *n.value,
                                       n.option->minimum);
    if (!v) return fail(v.error());
    limits.*(n.option->field) = *v;
    args.erase(args.begin() + static_cast<ptrdiff_t>(i),
               args.begin() + static_cast<ptrdiff_t>(i + taken));
  }
  return limits;
}

}  // namespace oxel::app
