// Pieces shared by the script builders: the opening of every script and the
// DPI switch that keeps every coordinate in physical pixels. Internal to the
// scripts_*.cpp files.
#pragma once

#include <string>
#include <string_view>

#include "windows/scripts.h"

// The two user32 functions of the DPI switch, as members of a script's
// Add-Type class (one class per script, so nothing compiles twice).
#define OXEL_DPI_MEMBERS                                                     \
  "[DllImport(\"user32.dll\")] public static extern bool "                   \
  "SetProcessDpiAwarenessContext(IntPtr c);\n"                               \
  "[DllImport(\"user32.dll\")] public static extern bool SetProcessDPIAware();\n"

namespace oxel::computer::scripts {

/// UTF-8 output, then stop at the first error.
inline constexpr std::string_view kOpening =
    "try{[Console]::OutputEncoding=[System.Text.Encoding]::UTF8}catch{};"
    "$ErrorActionPreference='Stop';";
static_assert(kOpening.starts_with(kUtf8Output) && kOpening.ends_with(kStopOnError));

/// Per-monitor awareness (v2) through the class, falling back to the older
/// system-wide switch where the newer function is missing or refuses (it
/// reports that by returning false, not by throwing).
inline std::string dpiAware(std::string_view cls) {
  const std::string older = "[void][" + std::string(cls) + "]::SetProcessDPIAware()";
  return "try{if(-not [" + std::string(cls) +
         "]::SetProcessDpiAwarenessContext([IntPtr](-4))){" + older + "}}catch{" + older + "};";
}

/// The class of scripts that declare no user32 class of their own.
inline std::string_view dpiClass() {
  return "Add-Type -TypeDefinition @'\n"
         "using System;\n"
         "using System.Runtime.InteropServices;\n"
         "public class OxelDpi {\n" OXEL_DPI_MEMBERS
         "}\n"
         "'@;\n";
}

}  // namespace oxel::computer::scripts
