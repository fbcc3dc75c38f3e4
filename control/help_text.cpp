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
    "\272  ENcrypting MEMOS.TXT writes MEMOS.ZEC; MEMOS.TXT is left as is. \272",
    "\272  DEcrypting MEMOS.ZEC writes MEMOS.ZDC, then offers to copy it to\272",
    "\272  MEMOS.TXT. Type the password the same way both times: only the  \272",
    "\272  digits among its first characters make the key, so many words   \272",
    "\272  give the same key. This is a light disguise for text, not strong\272",
    "\272  encryption: keep real secrets elsewhere. Keys you type are not  \272",
    "\272  echoed, and the password shows on the screen only as stars.     \272",
    "\272  Each line sounds a short tone. A wrong password either stops    \272",
    "\272  with the missing-file message or gives garbled text.            \272",
    "\272  \020 Ctrl+C stops a run or these passes at their next tone only.   \272",
    "\272  \020 Ctrl+S pauses until the next key; Ctrl+P echoes to LPT1.PRN.  \272",
    "\272  \020 Any key ends a wait; this screen also closes after 30 s.      \272",
    "\272   Thank you very much and I hope to hear from you soon!          \272",
    "\300\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\315\331"
};

}  // namespace control
