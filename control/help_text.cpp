#include "control/help_text.h"

namespace control {

// Code page 437 in octal: 332 277 303 264 300 331 are the corners and joints,
// 315 the double horizontal border, 272 the double side; 020 is a small
// right-pointing triangle used as a bullet.
const std::array<std::string_view, helpLineCount> helpText = {
    "\332\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\277",
    "\272                 ZeltoEncrypt 1.01 (ASCII files)                  \272",
    "\272                   encrypt [E|C] file password                    \272",
    "\272  Example: To ENcrypt the file MEMOS.TXT with password 413020...  \272",
    "\272                  C:\\encrypt E MEMOS.TXT 413020                   \272",
    "\272                   To DEcrypt the same file...                    \272",
    "\272                  C:\\encrypt C MEMOS.ZEC 413020                   \272",
    "\272                   Password Range : 0 - 999999                    \272",
    "\303\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\264",
    "\272  ENcrypting MEMOS.TXT writes MEMOS.ZEC; MEMOS.TXT stays as is.   \272",
    "\272  DEcrypting MEMOS.ZEC writes MEMOS.ZDC, then offers to copy it   \272",
    "\272  to MEMOS.TXT. Type the password the same way both times: only   \272",
    "\272  the digits among its first characters make the key. This is a   \272",
    "\272  light disguise for text, not strong encryption: keep secrets    \272",
    "\272  elsewhere. The done message shows the password as stars, but    \272",
    "\272  the command line you typed shows it. Each line sounds a tone.   \272",
    "\272  A wrong password is not detected: it ends in the error message  \272",
    "\272  or decrypts to garbage. Answer No, then look at MEMOS.ZDC.      \272",
    "\272  \020 Ctrl+C stops a run or these passes at their next tone only.   \272",
    "\272  \020 Ctrl+S pauses until the next key; Ctrl+P echoes to LPT1.PRN.  \272",
    "\272  \020 Any key ends a wait; this screen ends 30 s after its passes.  \272",
    "\272   Thank you very much and I hope to hear from you soon!          \272",
    "\300\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\331"};

}  // namespace control
