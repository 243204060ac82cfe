#include "linux/roles.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "base/format.h"

namespace oxel::computer::atspi {
namespace {

// The roles that have a control-type word; the rest are named by AT-SPI.
constexpr std::pair<AtspiRole, std::string_view> kWords[] = {
    {ATSPI_ROLE_PUSH_BUTTON, "Button"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "Button"},
    {ATSPI_ROLE_CHECK_BOX, "CheckBox"},
    {ATSPI_ROLE_RADIO_BUTTON, "RadioButton"},
    {ATSPI_ROLE_TEXT, "Edit"},
    {ATSPI_ROLE_ENTRY, "Edit"},
    {ATSPI_ROLE_PASSWORD_TEXT, "Edit"},
    {ATSPI_ROLE_LABEL, "Text"},
    {ATSPI_ROLE_STATIC, "Text"},
    {ATSPI_ROLE_PARAGRAPH, "Text"},
    {ATSPI_ROLE_HEADING, "Text"},
    {ATSPI_ROLE_CAPTION, "Text"},
    {ATSPI_ROLE_ACCELERATOR_LABEL, "Text"},
    {ATSPI_ROLE_COMBO_BOX, "ComboBox"},
    {ATSPI_ROLE_LIST, "List"},
    {ATSPI_ROLE_LIST_BOX, "List"},
    {ATSPI_ROLE_LIST_ITEM, "ListItem"},
    {ATSPI_ROLE_TABLE_CELL, "DataItem"},
    {ATSPI_ROLE_TABLE, "Table"},
    {ATSPI_ROLE_TREE_TABLE, "Tree"},
    {ATSPI_ROLE_COLUMN_HEADER, "HeaderItem"},
    {ATSPI_ROLE_ROW_HEADER, "HeaderItem"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, "HeaderItem"},
    {ATSPI_ROLE_TABLE_ROW_HEADER, "HeaderItem"},
    {ATSPI_ROLE_MENU_BAR, "MenuBar"},
    {ATSPI_ROLE_MENU, "Menu"},
    {ATSPI_ROLE_POPUP_MENU, "Menu"},
    {ATSPI_ROLE_MENU_ITEM, "MenuItem"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "MenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "MenuItem"},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, "MenuItem"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "Tab"},
    {ATSPI_ROLE_PAGE_TAB, "TabItem"},
    {ATSPI_ROLE_SLIDER, "Slider"},
    {ATSPI_ROLE_SPIN_BUTTON, "Spinner"},
    {ATSPI_ROLE_PROGRESS_BAR, "ProgressBar"},
    {ATSPI_ROLE_LEVEL_BAR, "ProgressBar"},
    {ATSPI_ROLE_SCROLL_BAR, "ScrollBar"},
    {ATSPI_ROLE_TOOL_BAR, "ToolBar"},
    {ATSPI_ROLE_STATUS_BAR, "StatusBar"},
    {ATSPI_ROLE_TREE, "Tree"},
    {ATSPI_ROLE_TREE_ITEM, "TreeItem"},
    {ATSPI_ROLE_IMAGE, "Image"},
    {ATSPI_ROLE_ICON, "Image"},
    {ATSPI_ROLE_DESKTOP_ICON, "Image"},
    {ATSPI_ROLE_ANIMATION, "Image"},
    {ATSPI_ROLE_LINK, "Hyperlink"},
    {ATSPI_ROLE_SEPARATOR, "Separator"},
    {ATSPI_ROLE_FRAME, "Window"},
    {ATSPI_ROLE_WINDOW, "Window"},
    {ATSPI_ROLE_DIALOG, "Window"},
    {ATSPI_ROLE_ALERT, "Window"},
    {ATSPI_ROLE_FILE_CHOOSER, "Window"},
    {ATSPI_ROLE_COLOR_CHOOSER, "Window"},
    {ATSPI_ROLE_FONT_CHOOSER, "Window"},
    {ATSPI_ROLE_PANEL, "Pane"},
    {ATSPI_ROLE_FILLER, "Pane"},
    {ATSPI_ROLE_VIEWPORT, "Pane"},
    {ATSPI_ROLE_SCROLL_PANE, "Pane"},
    {ATSPI_ROLE_SPLIT_PANE, "Pane"},
    {ATSPI_ROLE_LAYERED_PANE, "Pane"},
    {ATSPI_ROLE_ROOT_PANE, "Pane"},
    {ATSPI_ROLE_GLASS_PANE, "Pane"},
    {ATSPI_ROLE_OPTION_PANE, "Pane"},
    {ATSPI_ROLE_DOCUMENT_FRAME, "Document"},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, "Document"},
    {ATSPI_ROLE_DOCUMENT_PRESENTATION, "Document"},
    {ATSPI_ROLE_DOCUMENT_TEXT, "Document"},
    {ATSPI_ROLE_DOCUMENT_WEB, "Document"},
    {ATSPI_ROLE_DOCUMENT_EMAIL, "Document"},
    {ATSPI_ROLE_HEADER, "Header"},
    {ATSPI_ROLE_TOOL_TIP, "ToolTip"},
    {ATSPI_ROLE_TITLE_BAR, "TitleBar"},
};

}  // namespace

std::string roleWord(AtspiRole role) {
  for (const auto& [r, word] : kWords) {
    if (r == role) return std::string(word);
  }
  gchar* name = atspi_role_get_name(role);
  if (name == nullptr) return "Unknown";
  std::string word = camelWords(name);
  g_free(name);
  return word.empty() ? "Unknown" : word;
}

std::string camelWords(std::string_view words) {
  std::string out;
  bool start = true;
  for (char c : words) {
    if (c == ' ' || c == '-' || c == '_') {
      start = true;
      continue;
    }
    const bool lower = c >= 'a' && c <= 'z';
    out += start && lower ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  return out;
}

std::string numberText(double v) {
  if (v == 0) return "0";  // not "-0"
  char buf[64];
  // The shortest text that reads back as the same number.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::optional<double> parseNumber(std::string_view s) {
  s = trimSpace(s);
  // from_chars takes no plus sign; one is allowed before the digits only.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace oxel::computer::atspi
