/*
 * Pulls the safety options out of an argument list into a Policy and leaves all other arguments
 * for the mode's parser. A table gives, per option name, the kind of value and the Policy member
 * it fills through member pointers; takePolicy finds each option with matchOption, takes its value
 * from after "=" or from the next argument, and hands it to apply, which acts by kind.
 */
#include "app/policy_options.h"

#include <optional>
#include <string_view>

#include "app/option_match.h"
#include "base/format.h"
#include "process/files.h"

namespace oxel::app {
namespace {

using computer::Policy;

// kNames is a comma list appended to a name list, kPath a path that must not be empty, kFile a
// policy file to merge, kSwitch a flag with no value.
enum class Takes { kNames, kPath, kFile, kSwitch };

struct PolicyOption {
  std::string_view name;
  Takes takes;
  // Only the member matching takes is set; the others stay null and apply never reads them.
  std::vector<std::string> Policy::*names = nullptr;
  bool Policy::*on = nullptr;
  std::string Policy::*path = nullptr;
};

const PolicyOption kPolicyOptions[] = {
    {"allow-apps", Takes::kNames, &Policy::allowApps},
    {"deny-apps", Takes::kNames, &Policy::denyApps},
    {"confirm-apps", Takes::kNames, &Policy::confirmApps},
    {"confirm-all", Takes::kSwitch, nullptr, &Policy::confirmAll},
    {"read-only", Takes::kSwitch, nullptr, &Policy::readOnly},
    {"audit-texts", Takes::kSwitch, nullptr, &Policy::auditTexts},
    {"pause-file", Takes::kPath, nullptr, nullptr, &Policy::pauseFile},
    {"audit-log", Takes::kPath, nullptr, nullptr, &Policy::auditLog},
    {"policy", Takes::kFile},
};

Result<Policy> fromFile(const std::string& path) {
  auto text = files::readFile(path);
  if (!text) return fail(Error::wrap(cat("--policy ", quote(path), " 无法读取"), text.error()));
  auto p = computer::policyFromJson(*text);
  if (!p) return fail(Error::wrap(cat("--policy ", quote(path)), p.error()));
  return p;
}

// Applies one option with its value (none for a switch).
Status apply(Policy& p, const PolicyOption& o, const std::string& flag, const std::string& value) {
  switch (o.takes) {
    case Takes::kNames: {
      auto list = computer::appList(flag, value);
      if (!list) return fail(list.error());
      (p.*(o.names)).insert((p.*(o.names)).end(), list->begin(), list->end());
      return {};
    }
    case Takes::kPath:
      if (value.empty()) return fail(cat(flag, " 的路径不能为空"));
      p.*(o.path) = value;
      return {};
    case Takes::kFile: {
      auto file = fromFile(value);
      if (!file) return fail(file.error());
      // The file is applied when --policy is reached, so its rules join whatever was built before
      // it.
      p.add(*file);
      return {};
    }
    case Takes::kSwitch:
      p.*(o.on) = true;
      return {};
  }
  return {};
}

}  // namespace

Result<Policy> takePolicy(std::vector<std::string>& args, size_t from) {
  Policy policy;
  for (size_t i = from; i < args.size() && args[i] != "--";) {
    auto n = matchOption(args[i], kPolicyOptions);
    if (n.option == nullptr) {
      ++i;
      continue;
    }
    const std::string flag = cat("--", n.option->name);
    size_t taken = 1;
    if (n.option->takes == Takes::kSwitch) {
      // A switch written as --name=value is refused; a switch never takes the next argument as its
      // value.
      if (n.value) return fail(cat(flag, " 不带值"));
    } else if (!n.value) {
      if (i + 1 >= args.size()) return fail(cat(flag, " 缺少值"));
      n.value = args[i + 1];
      taken = 2;
    }
    // Switches reach apply with an empty value.
    if (auto st = apply(policy, *n.option, flag, n.value.value_or("")); !st) {
      return fail(st.error());
    }
    args.erase(args.begin() + static_cast<ptrdiff_t>(i),
               args.begin() + static_cast<ptrdiff_t>(i + taken));
  }
  return policy;
}

}  // namespace oxel::app
