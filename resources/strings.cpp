// The string table: one row per id, texts in UTF-8 with "\n" for line breaks.
#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

namespace tessun {
namespace {

// The text pointer refers to a string literal, which lives as long as the program. A pointer
// handed out by LoadString therefore stays valid and is never freed.
struct StringRow {
    int id;
    const char* text;
};

// Rows stand in the order of their ids' numbers, not by topic: the --headless text, 61400, comes
// last, away from the other command-line texts that start at 61200. A new row goes where its
// number falls, so one for 174 would sit between 173 and 175. Adjacent literals join without a
// separator, so each line break has to be written inside one of them. Placeholders such as %1 are
// returned as they stand, for the caller to fill. Limits named in the texts, such as 4 meters or
// 40 characters, are plain words and do not follow any constant in the code.
constexpr StringRow kStrings[] = {
    {kStringTabSettings, " 設定"},
    {kStringColumnName, "識別名"},
    {kStringColumnState, "状態"},
    {kStringTabRealTime, " リアルタイム"},
    {kStringTabHourGraph, " 1時間グラフ"},
    {kStringTabDayGraph, " 1日グラフ"},
    {kStringTabMonthGraph, " 1ヶ月グラフ"},
    {kStringGettingInfo, "情報取得中"},
    {kStringUpdating, "ファーム更新中"},
    {kStringMeasuring, "計測中"},
    {kStringConnect, "接続"},
    {kStringDisconnect, "切断"},
    {kStringStartMeasuring, "計測開始"},
    {kStringStopMeasuring, "計測停止"},
    {kStringHourCsvSavedAskOpen, "1時間グラフの消費電力量を保存しました。\n保存したファイルを開きますか？"},
    {kStringPower, "消費電力"},
    {kStringEnergy, "消費電力量"},
    {kStringCharge, "電気料金"},
    {kStringCo2, "CO2排出量"},
    {kStringYear, "年"},
    {kStringMonth, "月"},
    {kStringDay, "日"},
    {kStringHour, "時"},
    {kStringMinute, "分"},
    {kStringSecond, "秒"},
    {kStringHours, "時間"},
    {kStringElapsedTime, "計測経過時間"},
    {kStringSen, "銭"},
    {kStringYen, "円"},
    {kStringDayCsvSavedAskOpen, "1日グラフの消費電力量を保存しました。\n保存したファイルを開きますか？"},
    {kStringCurrent, "電流"},
    {kStringVoltage, "電圧"},
    {kStringTabFileDisplay, " ファイル表示"},
    {kStringSelectFile, "ファイル選択"},
    {kStringSaveFile, "ファイル保存"},
    {kStringAskEraseBeforeStart, "計測開始前にTessun内の電力データを消去しますか？"},
    {kStringAskStop, "Tessun本体の計測とグラフの表示を停止します。\nよろしいですか？"},
    {kStringAskStart, "計測を開始しますか？"},
    {kStringConnectFailed, "接続に失敗しました。\n本製品がコンセントに接続されているか確認してください。\n"
                           "他のデバイスと接続している場合は切断してください。"},
    {kStringNotEnergyCsv, "消費電力量のCSVファイルではありません。\n"
                          "このアプリケーションで保存した消費電力量のファイルを選択してください。"},
    {kStringPowerWarning, "使用許容最大電力1500Wを超える電力を計測しました。\n"
                          "安全動作限界を超えていますので、速やかに接続されている装置を取り外してください。\n"
                          "コンセントからの発熱による火災の恐れがあります。"},
    {kStringBluetoothOff, "Bluetooth通信機能が無効です。\nBluetoothが有効になっているか確認してください。\n"
                          "Microsoft標準のBluetoothドライバーがインストールされていない場合は"
                          "ドライバーソフトウェアの更新を行ってください。"},
    {kStringNoMeterFound, "デバイスが見つかりません。\nデバイスの追加とペアリングが行われているか確認してください。"},
    {kStringAskStopMetersOnExit, "Tessun本体の計測も停止しますか？"},
    {kStringNameTooLong, "識別名が長すぎます。\n40文字までにしてください。"},
    {kStringMonthCsvSavedAskOpen, "1ヶ月グラフの消費電力量を保存しました。\n保存したファイルを開きますか？"},
    {kStringTooManyConnected, "接続するTessunは4台までにしてください。"},
    {kStringDefaultCo2, "CO2排出係数のデフォルト値は環境省の平成24年度の電気事業者ごとの"
                        "実排出係数・調整後排出係数等の公表資料に基づいた下記の値をセットします。\n550g/kWh"},
    {kStringDefaultPrice, "電気料金単価のデフォルト値は東京電力の電力量料金"
                          "(従量電灯Ｂ:120kWhから300kWhまでの第二段階料金)に基づいた下記の値をセットします。\n25円/kWh"},
    {kStringAskUpdate, "ファームウェアの更新が可能です。\nファームウェアを更新するとTessun内の電力データはすべて失われます。\n"
                       "ファームウェアを更新しますか？"},
    {kStringCannotOpenFile, "ファイルが開けません。\nファイルが使用中の場合は閉じてから選択してください。"},
    {kStringUpdateTakesMinutes, "ファームウェアの更新には数分の時間を要します。\n更新中はTessunに触れないでください。\n"
                                "アプリを終了しないでください。"},
    {kStringFirmwareFileMissing, "ファームウェアファイルが見つからないため、ファームウェアを更新できません。\n"
                                 "メーカーのファームウェアファイルを ~/.local/share/velmor-tessun/firmware.bin "
                                 "(または /usr/share/velmor-tessun/firmware.bin) に置き、アプリを再起動してください。"},
    {kStringUpdateDone, "ファームウェアの更新に成功しました。"},
    {kStringUpdateResumed, "ファームウェアの更新を再開します。"},
    {kStringTotal, "合計:"},
    // Tray menu commands.
    {kStringMenuRealTime, "リアルタイム"},
    {kStringMenuHourGraph, "1時間グラフ"},
    {kStringMenuDayGraph, "1日グラフ"},
    {kStringMenuMonthGraph, "1ヶ月グラフ"},
    {kStringMenuSettings, "設定"},
    {kStringMenuFileDisplay, "ファイル表示"},
    {kStringMenuBridgeSettings, "ブローカー設定"},
    {kStringAppTitle, "Velmor Tessun"},
    {kStringNotANumber, "正の整数を入力してください。"},
    {kStringMenuAbout, "バージョン情報"},
    {kStringMenuExit, "終了"},
    // The command line.
    {kStringCommandLineSummary, "Bluetoothで接続したTessunの消費電力と電力量の履歴を表示します。"},
    {kStringOptionHide, "ウィンドウを表示せず、通知領域のアイコンだけで起動します。"},
    {kStringOptionListMeters, "ペアリングされているTessunを1行に1台ずつ表示して終了します。"},
    {kStringOptionHelp, "このヘルプを表示して終了します。"},
    {kStringOptionVersion, "バージョンを表示して終了します。"},
    {kStringUsage, "使い方: %1\n詳しくは %2 --help を参照してください。"},
    // Saving a CSV file and opening the saved file.
    {kStringCsvNotSaved, "ファイルを保存できませんでした。\n%1\n"
                         "ディスクの空き容量と、保存先のフォルダーに書き込めるかを確認してください。\n"
                         "同じ名前のファイルがあった場合、そのファイルは元のままです。"},
    {kStringCsvNotOpened, "保存したファイルを開けませんでした。\n%1\n"
                          "このファイルを開くアプリケーションを起動できません。"},
    // The firmware file: found, but no image for the meter (%1 is its path).
    {kStringFirmwareFileNotImage, "ファームウェアファイル %1 はTessunのファームウェアではないため、ファームウェアを更新できません。\n"
                                  "メーカーのファームウェアファイルに置き換えて、アプリを再起動してください。"},
    // The settings page's pictures.
    {kStringPictureUnreadable, "画像ファイル「%1」を読み込めません。\n"
                               "ファイルが壊れているか、対応していない形式か、大きすぎる画像です。"},
    {kStringAllPictureFiles, "すべての画像ファイル"},
    {kStringNoBluetoothStack, "Bluetoothスタック（BlueZ）が見つかりません。\n"
                              "BlueZがインストールされ、bluetoothサービスが起動しているか確認してください。"},
    {kStringMeterToolTip, "識別名: %1\nアドレス: %2\n状態: %3"},
    // The bridge settings dialog.
    {kStringBridgeConnected, "ブローカーに接続しています"},
    {kStringBridgeConnecting, "ブローカーに接続中..."},
    {kStringBridgeUnreachable, "ブローカーに接続できません（再試行します）"},
    {kStringBridgeRefused, "ブローカーが接続を拒否しました（再試行します）"},
    {kStringBridgeOff, "オフ（ホスト未設定）"},
    {kStringPasswordStored, "パスワードをキーリングに保存しました。"},
    {kStringPasswordNotStored, "キーリング（シークレットサービス）が動作していないため、パスワードを保存できませんでした。ほかの設定は保存しました。"},
    // The command line's --headless.
    {kStringOptionHeadless, "ウィンドウを開かずにTessun(最大4台)に接続し続け、設定されたMQTTブローカーへ送ります。"},
};

// Constexpr so that the check below can run while compiling; it costs nothing at start-up.
constexpr bool RowsAscend() {
    // The comparison is strict, so a row with a smaller id than the one before it fails: 146
    // followed by 145 gives false. Two neighbours with the same id pass, and LoadString then finds
    // the first of them.
    return std::is_sorted(std::begin(kStrings), std::end(kStrings),
                          [](const StringRow& a, const StringRow& b) { return a.id < b.id; });
}
// LoadString's binary search relies on this order. Without the check, a misplaced row could go
// unfound and its text would silently show as empty; with it, the build stops instead.
static_assert(RowsAscend(), "string rows must be in ascending id order");

}  // namespace

// Never returns null, so LoadQString can convert the result without a test. No row holds an empty
// text, so an empty result means that the id has no row.
const char* LoadString(int id) {
    // Finds the first row whose id is not less than the wanted one. For 145 that is the row
    // itself; for 162, which has no row, it is the row of 165; for an id above 61400 it is the end
    // of the table.
    const auto* row = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                       [](const StringRow& r, int wanted) { return r.id < wanted; });
    // The end test must come first, since there is no row to read there. The id test then rejects
    // a mere neighbour: 162 landed on 165, so the answer is the empty text.
    return row != std::end(kStrings) && row->id == id ? row->text : "";
}

}  // namespace tessun
