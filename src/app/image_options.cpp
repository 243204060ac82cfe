/*
 * Pulls the two screenshot limit options out of an argument list, leaving every other argument for
 * the mode's own parser. A table gives each option's name, minimum and the ImageLimits field it
 * sets, and matchOption finds the entry an argument names.
 */
#include "app/image_options.h"

#include <optional>
#include <string_view>

#include "app/option_match.h"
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


}  // namespace

Result<computer::ImageLimits> takeImageLimits(std::vector<std::string>& args,
                                              size_t from) {
  computer::ImageLimits limits;
  for (size_t i = from; i < args.size() && args[i] != "--";) {
    auto n = matchOption(args[i], kOptions);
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
    // i stays put after the erase because the next argument has moved into slot i; a repeated
    // option overwrites the field, so the last one wins.
    args.erase(args.begin() + static_cast<ptrdiff_t>(i),
               args.begin() + static_cast<ptrdiff_t>(i + taken));
  }
  return limits;
}

}  // namespace oxel::app
