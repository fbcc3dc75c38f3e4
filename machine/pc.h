#pragma once
// The PC's own numbers, named once: the control bytes its screen acts on,
// the scan codes the program tells apart, its text modes, the size of its
// text screen and the limits of its colours.

#include <cstdint>

namespace machine::pc {

// Control bytes.
inline constexpr std::uint8_t bell = 7;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t lineFeed = 10;
inline constexpr std::uint8_t home = 11;            // the cursor to the top left
inline constexpr std::uint8_t clearScreen = 12;     // the screen cleared, the cursor to the top left
inline constexpr std::uint8_t carriageReturn = 13;  // also the character of the Enter key
inline constexpr std::uint8_t cursorRight = 28;
inline constexpr std::uint8_t cursorLeft = 29;
inline constexpr std::uint8_t cursorUp = 30;
inline constexpr std::uint8_t cursorDown = 31;
inline constexpr std::uint8_t blank = 32;  // the first byte that is not a control byte

// Scan codes: the keys the program tells apart by their code.
namespace scan {
inline constexpr std::uint8_t escape = 1;
inline constexpr std::uint8_t ctrl2 = 3;  // Ctrl+2, which types NUL
inline constexpr std::uint8_t backspace = 14;
inline constexpr std::uint8_t tab = 15;
inline constexpr std::uint8_t enter = 28;
inline constexpr std::uint8_t keypadStar = 55;
inline constexpr std::uint8_t f1 = 59;  // F2 to F10 follow it
inline constexpr std::uint8_t numLock = 69;
inline constexpr std::uint8_t scrollLock = 70;  // with Ctrl: Break
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pageUp = 73;
inline constexpr std::uint8_t keypadMinus = 74;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t keypad5 = 76;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t keypadPlus = 78;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pageDown = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t ctrlPrtSc = 114;
inline constexpr std::uint8_t alt1 = 120;  // Alt+2 to Alt+9 follow it
inline constexpr std::uint8_t alt0 = 129;
inline constexpr std::uint8_t altMinus = 130;
inline constexpr std::uint8_t altEquals = 131;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
}  // namespace scan

// Text modes of the video services.
inline constexpr int greyText80Mode = 2;    // 80 columns, colour burst off
inline constexpr int colourText80Mode = 3;  // the mode a colour display starts in

// The text screen.
inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;

// Colours: a foreground of 16 to 31 blinks; the background has 16 numbers of
// which the attribute keeps 8.
inline constexpr int black = 0;
inline constexpr int lightGrey = 7;
inline constexpr int brightWhite = 15;
inline constexpr int highestForeground = 31;
inline constexpr int highestBackground = 15;
inline constexpr std::uint8_t greyOnBlack = 7;  // the attribute a blanked screen has

}  // namespace machine::pc
