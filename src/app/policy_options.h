// The safety options of the command line, accepted in both modes:
//   --allow-apps NAME[,NAME…]   --deny-apps …   --confirm-apps …
//   --confirm-all   --read-only   --pause-file PATH
//   --audit-log FILE   --audit-texts   --policy FILE
// A policy file (JSON, computer/policy.h) adds its rules to those given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "computer/policy.h"

namespace oxel::app {

/// Takes the safety options out of args from index `from` on (up to a
/// "--"), in the forms --name VALUE and --name=VALUE (one dash works too;
/// the switches take no value), and returns the policy they set. A bad or
/// missing value, or a policy file that cannot be read or applied, fails
/// with a message naming the option.
Result<computer::Policy> takePolicy(std::vector<std::string>& args, size_t from);

}  // namespace oxel::app
