// Pieces shared by the script builders: the DPI switch that keeps every
// coordinate in physical pixels. Internal to the scripts_*.cpp files.
#pragma once

#include <string>
#include <string_view>

// The two user32 functions of the DPI switch, as members of a script's
// Add-Type class (one class per script, so nothing compiles twice).
#define OXEL_DPI_MEMBERS                                                     \
  "[DllImport(\"user32.dll\")] public static extern bool "                   \
  "SetProcessDpiAwarenessContext(IntPtr c);\n"                               \
  "[DllImport(\"user32.dll\")] public static extern bool SetProcessDPIAware();\n"

namespace oxel::computer::scripts {

/// Per-monitor awareness (v2) through the class, falling back to the older
/// system-wide switch where the newer function is missing.
inline std::string dpiAware(std::string_view cls) {
  std::string s = "try{[void][";
  s += cls;
  s += "]::SetProcessDpiAwarenessContext([IntPtr](-4))}catch{[void][";
  s += cls;
  s += "]::SetProcessDPIAware()};";
  return s;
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
