// Script files: window capture, activation, and the UI Automation scripts
// (window list, element dump, element action) with their common opening.
#include "windows/scripts.h"
#include "windows/scripts_common.h"
#include "base/format.h"

namespace oxel::computer::scripts {
namespace {

// Loads UI Automation and finds the process's top-level windows; Clean is
// the one rule for texts in rows and for the name comparison, Rc writes a
// rectangle (0|0|0|0 when the element has none), RoleOf the short role.
constexpr std::string_view kUiaOpening =
    "Add-Type -AssemblyName 'UIAutomationClient','UIAutomationTypes';\n"
    "$root=[System.Windows.Automation.AutomationElement]::RootElement;\n"
    "$cond=New-Object System.Windows.Automation.PropertyCondition("
    "[System.Windows.Automation.AutomationElement]::ProcessIdProperty,[int]$targPid);\n"
    "$wins=$root.FindAll([System.Windows.Automation.TreeScope]::Children,$cond);\n"
    "$walker=[System.Windows.Automation.TreeWalker]::ControlViewWalker;\n"
    "function Clean($s){if($null -eq $s){return ''};$t=[string]$s;"
    "if($t.Length -gt 90){$n=90;if([char]::IsHighSurrogate($t[89])){$n=89};"
    "$t=$t.Substring(0,$n)};return ($t -replace '[|\\r\\n\\t]',' ')}\n"
    "function Rc($r){if($r.IsEmpty){return '0|0|0|0'};"
    "try{return \"$([int]$r.X)|$([int]$r.Y)|$([int]$r.Width)|$([int]$r.Height)\"}"
    "catch{return '0|0|0|0'}}\n"
    "function RoleOf($c){return ($c.ControlType.ProgrammaticName -replace "
    "'^ControlType\\.','')}\n";

// Param line, UTF-8 output, the DPI switch and the UIA opening.
std::string uiaScript(std::string_view params, std::string_view afterParams,
                      std::string_view body) {
  return cat(params, "\n", kOpening, "\n", afterParams, dpiClass(),
             dpiAware("OxelDpi"), "\n", kUiaOpening, body);
}

constexpr std::string_view kWindowListBody =
    "$i=0;foreach($w in $wins){$c=$w.Current;"
    "\"$($c.NativeWindowHandle)|$(Clean $c.Name)|$(Rc $c.BoundingRectangle)|"
    "$(if($i -eq 0){'1'}else{'0'})\";$i++}\n";

constexpr std::string_view kDumpBody =
    "$maxD=[int]$maxDepth;$cap=[int]$maxElems;$script:n=0;\n"
    "function Row($e,$d,$p){$c=$e.Current;$v='';$vp=$null;"
    "if($e.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern,[ref]$vp))"
    "{$v=$vp.Current.Value};"
    "\"$d|$p|$(RoleOf $c)|$(Clean $c.Name)|$(Clean $v)|$(Clean $c.HelpText)|"
    "$(Rc $c.BoundingRectangle)|$([int]$c.IsEnabled)\"}\n"
    "function Dump($e,$d,$p){if($script:n -ge $cap){return};"
    "$row=$null;try{$row=Row $e $d $p}catch{return};$row;$script:n++;"
    "if($d -ge $maxD){return};$k=1;$ch=$null;try{$ch=$walker.GetFirstChild($e)}catch{};"
    "while($null -ne $ch -and $script:n -lt $cap){Dump $ch ($d+1) \"$p.$k\";$k++;"
    "$nx=$null;try{$nx=$walker.GetNextSibling($ch)}catch{};$ch=$nx}}\n"
    "if($wins.Count -eq 0){[Console]::Error.Write('ERR_NOWIN');exit 3}\n"
    "$o=0;foreach($w in $wins){$o++;$c=$w.Current;"
    "\"0|$o|Window|$(Clean $c.Name)|||$(Rc $c.BoundingRectangle)|"
    "$([int]$c.IsEnabled)|$($c.NativeWindowHandle)\";$script:n++;Dump $w 1 \"$o\"}\n";

constexpr std::string_view kActionBody =
    "function Fail($t,$code){[Console]::Error.Write($t);exit $code}\n"
    "if($wins.Count -eq 0){Fail 'ERR_NOPROC' 3}\n"
    "$segs=$path.Split('.');$k=0;\n"
    "if(-not [int]::TryParse($segs[0],[ref]$k) -or $k -lt 1 -or $k -gt $wins.Count)"
    "{Fail 'ERR_CHANGED element gone' 4}\n"
    "$e=$wins[$k-1];\n"
    "for($s=1;$s -lt $segs.Length;$s++){$k=0;"
    "if(-not [int]::TryParse($segs[$s],[ref]$k) -or $k -lt 1){Fail 'ERR_CHANGED element gone' 4};"
    "$ch=$null;try{$ch=$walker.GetFirstChild($e);"
    "for($j=1;$j -lt $k -and $null -ne $ch;$j++){$ch=$walker.GetNextSibling($ch)}}catch{$ch=$null};"
    "if($null -eq $ch){Fail 'ERR_CHANGED element gone' 4};$e=$ch}\n"
    "$c=$e.Current;$role=RoleOf $c;\n"
    "if(($segs.Length -gt 1 -or $wantRole -cne 'Window') -and $role -ne $wantRole)"
    "{Fail \"ERR_CHANGED role=$role\" 4}\n"
    "$name=Clean $c.Name;\n"
    "if($wantTitle -ne '' -and $name -ne $wantTitle){Fail \"ERR_CHANGED name=$name\" 4}\n"
    "if($action -ceq 'press'){$p=$null;$how='';"
    "if($e.TryGetCurrentPattern([System.Windows.Automation.InvokePattern]::Pattern,[ref]$p)){$how='Invoke'}"
    "elseif($e.TryGetCurrentPattern([System.Windows.Automation.TogglePattern]::Pattern,[ref]$p)){$how='Toggle'}"
    "elseif($e.TryGetCurrentPattern([System.Windows.Automation.SelectionItemPattern]::Pattern,[ref]$p)){$how='Select'}"
    "elseif($e.TryGetCurrentPattern([System.Windows.Automation.ExpandCollapsePattern]::Pattern,[ref]$p)){$how='Expand'};"
    "if($how -eq ''){Fail 'ERR_NOACTION no pattern' 5};"
    "try{$p.$how()}catch{Fail \"ERR_ACTIONFAILED $($_.Exception.Message)\" 7};"
    "'pressed';exit 0}\n"
    "if($action -ceq 'set_value'){$p=$null;"
    "if(-not $e.TryGetCurrentPattern([System.Windows.Automation.ValuePattern]::Pattern,[ref]$p))"
    "{Fail 'ERR_NOACTION no value pattern' 5};"
    "try{$p.SetValue($value)}catch{Fail \"ERR_ACTIONFAILED $($_.Exception.Message)\" 7};"
    "'set';exit 0}\n"
    "if($action -ceq 'locate'){$r=$c.BoundingRectangle;"
    "if($null -eq $r){Fail 'ERR_CHANGED element gone' 4};"
    "if($r.IsEmpty){Fail 'ERR_NORECT element has no rectangle' 8};"
    "\"$([int]($r.X+$r.Width/2)),$([int]($r.Y+$r.Height/2))\";exit 0}\n"
    "Fail 'ERR_BADACTION' 6\n";

}  // namespace

std::string freeTextArg(std::string_view text) { return cat("=", text); }

std::string_view windowCapture() {
  static const std::string s = cat(
      "param($hwnd,$outFile)\n", kOpening, "\n",
      "Add-Type -AssemblyName 'System.Windows.Forms','System.Drawing';\n"
      "Add-Type -TypeDefinition @'\n"
      "using System;\n"
      "using System.Runtime.InteropServices;\n"
      "public class OxelWr {\n"
      "[StructLayout(LayoutKind.Sequential)] public struct RECT { public int L; "
      "public int T; public int R; public int B; }\n"
      "[DllImport(\"user32.dll\")] public static extern bool GetWindowRect(IntPtr h, "
      "out RECT r);\n" OXEL_DPI_MEMBERS
      "}\n"
      "'@;\n",
      dpiAware("OxelWr"),
      "\n$r=New-Object OxelWr+RECT;\n"
      "[void][OxelWr]::GetWindowRect([IntPtr][long]$hwnd,[ref]$r);\n"
      "$bmp=New-Object System.Drawing.Bitmap(($r.R-$r.L),($r.B-$r.T));\n"
      "$g=[System.Drawing.Graphics]::FromImage($bmp);\n"
      "$g.CopyFromScreen($r.L,$r.T,0,0,$bmp.Size);\n"
      "$bmp.Save($outFile,[System.Drawing.Imaging.ImageFormat]::Png);\n");
  return s;
}

std::string_view activate() {
  static const std::string s = cat(
      "param($name)\n", kOpening, "\n",
      "$name=$name.Substring(1);\n"
      "$p=Get-Process -Name $name -ErrorAction SilentlyContinue|"
      "Where-Object{$_.MainWindowHandle -ne 0}|Select-Object -First 1;\n"
      "if($p){$w=New-Object -ComObject WScript.Shell;[void]$w.AppActivate($p.Id)}"
      "else{Start-Process -FilePath $name -ErrorAction Stop}\n");
  return s;
}

std::string_view windowList() {
  static const std::string s = uiaScript("param($targPid)", "", kWindowListBody);
  return s;
}

std::string_view dump() {
  static const std::string s =
      uiaScript("param($targPid,$maxDepth,$maxElems)", "", kDumpBody);
  return s;
}

std::string_view elementAction() {
  static const std::string s = uiaScript(
      "param($targPid,$path,$wantRole,$wantTitle,$action,$value)",
      "$wantTitle=$wantTitle.Substring(1);$value=$value.Substring(1);\n",
      kActionBody);
  return s;
}

}  // namespace oxel::computer::scripts
