// The string table's ids by name. Plain constants only, so that the meter link, which uses no
// Qt, can name the notices it posts.
#pragma once

namespace tessun {

// The main window's tab titles (with their leading space) and the device list's columns.
inline constexpr int kStringTabSettings = 130;
inline constexpr int kStringColumnName = 131;
inline constexpr int kStringColumnState = 132;
inline constexpr int kStringTabRealTime = 133;
inline constexpr int kStringTabHourGraph = 134;
inline constexpr int kStringTabDayGraph = 135;
inline constexpr int kStringTabMonthGraph = 136;

// The state column's texts and the button captions; 141 and 143 serve as both.
inline constexpr int kStringGettingInfo = 137;
inline constexpr int kStringUpdating = 138;
inline constexpr int kStringMeasuring = 139;
inline constexpr int kStringConnect = 140;
inline constexpr int kStringDisconnect = 141;
inline constexpr int kStringStartMeasuring = 142;
inline constexpr int kStringStopMeasuring = 143;

// A page's energy saved as CSV: open the saved file?
inline constexpr int kStringHourCsvSavedAskOpen = 144;

// The quantities: box captions, the third column's heading, the bridge's sensor names.
inline constexpr int kStringPower = 145;
inline constexpr int kStringEnergy = 146;
inline constexpr int kStringCharge = 147;
inline constexpr int kStringCo2 = 148;

// Units of time and money.
inline constexpr int kStringYear = 149;
inline constexpr int kStringMonth = 150;
inline constexpr int kStringDay = 151;
inline constexpr int kStringHour = 152;
inline constexpr int kStringMinute = 153;
inline constexpr int kStringSecond = 154;
inline constexpr int kStringHours = 155;
inline constexpr int kStringElapsedTime = 156;
inline constexpr int kStringSen = 157;
inline constexpr int kStringYen = 158;

inline constexpr int kStringDayCsvSavedAskOpen = 159;
inline constexpr int kStringCurrent = 160;
inline constexpr int kStringVoltage = 161;

inline constexpr int kStringTabFileDisplay = 165;
inline constexpr int kStringSelectFile = 166;
inline constexpr int kStringSaveFile = 167;

// Messages and notices.
inline constexpr int kStringAskEraseBeforeStart = 168;
inline constexpr int kStringAskStop = 169;
inline constexpr int kStringAskStart = 170;
inline constexpr int kStringConnectFailed = 171;
inline constexpr int kStringNotEnergyCsv = 172;
inline constexpr int kStringPowerWarning = 173;
inline constexpr int kStringBluetoothOff = 175;
inline constexpr int kStringNoMeterFound = 176;
inline constexpr int kStringAskStopMetersOnExit = 177;
inline constexpr int kStringNameTooLong = 178;
inline constexpr int kStringMonthCsvSavedAskOpen = 179;
inline constexpr int kStringTooManyConnected = 180;
inline constexpr int kStringDefaultCo2 = 181;
inline constexpr int kStringDefaultPrice = 182;
inline constexpr int kStringAskUpdate = 183;
inline constexpr int kStringCannotOpenFile = 184;
inline constexpr int kStringUpdateTakesMinutes = 185;
inline constexpr int kStringFirmwareFileMissing = 186;
inline constexpr int kStringUpdateDone = 187;
inline constexpr int kStringUpdateResumed = 188;
inline constexpr int kStringTotal = 189;

// The tray menu's items: the page commands' ids are their texts' ids, as are About's and Exit's.
inline constexpr int kStringMenuRealTime = 32778;
inline constexpr int kStringMenuHourGraph = 32779;
inline constexpr int kStringMenuDayGraph = 32780;
inline constexpr int kStringMenuMonthGraph = 32781;
inline constexpr int kStringMenuSettings = 32782;
inline constexpr int kStringMenuFileDisplay = 32783;
inline constexpr int kStringMenuBridgeSettings = 32784;
inline constexpr int kStringMenuAbout = 57664;
inline constexpr int kStringMenuExit = 57665;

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
// The firmware file found (%1 its path) is no image for the meter.
inline constexpr int kStringFirmwareFileNotImage = 61310;
// The settings page's pictures: the message for a chosen file that cannot be read (%1 its
// name), and the file dialog's first filter, for every image format.
inline constexpr int kStringPictureUnreadable = 61320;
inline constexpr int kStringAllPictureFiles = 61321;
// Discovery's notice where the system has no Bluetooth stack (BlueZ) to ask.
inline constexpr int kStringNoBluetoothStack = 61330;

// A device list row's tooltip: %1 the meter's name, %2 its address, %3 its state.
inline constexpr int kStringMeterToolTip = 61350;

// The bridge settings dialog: the bridge's link (connected, first attempt under way, broker
// unreachable, connection refused, no bridge), and what became of the password.
inline constexpr int kStringBridgeConnected = 61380;
inline constexpr int kStringBridgeConnecting = 61381;
inline constexpr int kStringBridgeUnreachable = 61382;
inline constexpr int kStringBridgeRefused = 61383;
inline constexpr int kStringBridgeOff = 61384;
inline constexpr int kStringPasswordStored = 61385;
inline constexpr int kStringPasswordNotStored = 61386;

}  // namespace tessun
