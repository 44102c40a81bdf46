// The program's texts by id: every user text is Japanese and is looked up here.
#pragma once

#include <QString>

namespace tessun {

// The text of a string id as UTF-8; the empty text for an unknown id.
const char* LoadString(int id);

inline QString LoadQString(int id) { return QString::fromUtf8(LoadString(id)); }

// Ids beyond the numbered strings of the meter and the windows.
inline constexpr int kStringAppTitle = 57344;
// The data exchange's message for an edit that does not hold a number.
inline constexpr int kStringNotANumber = 57345;

// The command line's help and usage.
inline constexpr int kStringCommandLineSummary = 61200;
inline constexpr int kStringOptionHide = 61201;
inline constexpr int kStringOptionListMeters = 61202;
inline constexpr int kStringOptionHelp = 61203;
inline constexpr int kStringOptionVersion = 61204;
inline constexpr int kStringUsage = 61205;
// The --headless option: the service without a window.
inline constexpr int kStringOptionHeadless = 61400;

// Saving a CSV file and opening the saved file; %1 is the file's path.
inline constexpr int kStringCsvNotSaved = 61300;
inline constexpr int kStringCsvNotOpened = 61301;
// The settings page's pictures: the message for a chosen file that cannot be read (%1 its
// name), and the file dialog's first filter, for every image format.
inline constexpr int kStringPictureUnreadable = 61320;
inline constexpr int kStringAllPictureFiles = 61321;
// Discovery's notice where the system has no Bluetooth stack (BlueZ) to ask.
inline constexpr int kStringNoBluetoothStack = 61330;

// A device list row's tooltip: %1 the meter's name, %2 its address, %3 its state.
inline constexpr int kStringMeterToolTip = 61350;

}  // namespace tessun
