// The string table: one row per id, texts in UTF-8 with "\n" for line breaks.
#include "string_table.h"

#include <algorithm>
#include <iterator>

namespace tessun {
namespace {

struct StringRow {
    int id;
    const char* text;
};

constexpr StringRow kStrings[] = {
    {130, " 設定"},
    {131, "識別名"},
    {132, "状態"},
    {133, " リアルタイム"},
    {134, " 1時間グラフ"},
    {135, " 1日グラフ"},
    {136, " 1ヶ月グラフ"},
    {137, "情報取得中"},
    {138, "ファーム更新中"},
    {139, "計測中"},
    {140, "接続"},
    {141, "切断"},
    {142, "計測開始"},
    {143, "計測停止"},
    {144, "1時間グラフの消費電力量を保存しました。\n保存したファイルを開きますか？"},
    {145, "消費電力"},
    {146, "消費電力量"},
    {147, "電気料金"},
    {148, "CO2排出量"},
    {149, "年"},
    {150, "月"},
    {151, "日"},
    {152, "時"},
    {153, "分"},
    {154, "秒"},
    {155, "時間"},
    {156, "計測経過時間"},
    {157, "銭"},
    {158, "円"},
    {159, "1日グラフの消費電力量を保存しました。\n保存したファイルを開きますか？"},
    {160, "電流"},
    {161, "電圧"},
    {165, " ファイル表示"},
    {166, "ファイル選択"},
    {167, "ファイル保存"},
    {168, "計測開始前にTessun内の電力データを消去しますか？"},
    {169, "Tessun本体の計測とグラフの表示を停止します。\nよろしいですか？"},
    {170, "計測を開始しますか？"},
    {171, "接続に失敗しました。\n本製品がコンセントに接続されているか確認してください。\n"
          "他のデバイスと接続している場合は切断してください。"},
    {172, "消費電力量のCSVファイルではありません。\n"
          "このアプリケーションで保存した消費電力量のファイルを選択してください。"},
    {173, "使用許容最大電力1500Wを超える電力を計測しました。\n"
          "安全動作限界を超えていますので、速やかに接続されている装置を取り外してください。\n"
          "コンセントからの発熱による火災の恐れがあります。"},
    {175, "Bluetooth通信機能が無効です。\nBluetoothが有効になっているか確認してください。\n"
          "Microsoft標準のBluetoothドライバーがインストールされていない場合は"
          "ドライバーソフトウェアの更新を行ってください。"},
    {176, "デバイスが見つかりません。\nデバイスの追加とペアリングが行われているか確認してください。"},
    {177, "Tessun本体の計測も停止しますか？"},
    {178, "識別名が長すぎます。\n40文字までにしてください。"},
    {179, "1ヶ月グラフの消費電力量を保存しました。\n保存したファイルを開きますか？"},
    {180, "接続するTessunは4台までにしてください。"},
    {181, "CO2排出係数のデフォルト値は環境省の平成24年度の電気事業者ごとの"
          "実排出係数・調整後排出係数等の公表資料に基づいた下記の値をセットします。\n550g/kWh"},
    {182, "電気料金単価のデフォルト値は東京電力の電力量料金"
          "(従量電灯Ｂ:120kWhから300kWhまでの第二段階料金)に基づいた下記の値をセットします。\n25円/kWh"},
    {183, "ファームウェアの更新が可能です。\nファームウェアを更新するとTessun内の電力データはすべて失われます。\n"
          "ファームウェアを更新しますか？"},
    {184, "ファイルが開けません。\nファイルが使用中の場合は閉じてから選択してください。"},
    {185, "ファームウェアの更新には数分の時間を要します。\n更新中はTessunに触れないでください。\n"
          "アプリを終了しないでください。"},
    {186, "ファームウェアファイルが見つからないため、ファームウェアを更新できません。\n"
          "メーカーのファームウェアファイルを ~/.local/share/velmor-tessun/firmware.bin "
          "(または /usr/share/velmor-tessun/firmware.bin) に置き、アプリを再起動してください。"},
    {187, "ファームウェアの更新に成功しました。"},
    {188, "ファームウェアの更新を再開します。"},
    {189, "合計:"},
    // Tray menu commands.
    {32778, "リアルタイム"},
    {32779, "1時間グラフ"},
    {32780, "1日グラフ"},
    {32781, "1ヶ月グラフ"},
    {32782, "設定"},
    {32783, "ファイル表示"},
    {kStringAppTitle, "Velmor Tessun"},
    {kStringNotANumber, "正の整数を入力してください。"},
    {57664, "バージョン情報"},
    {57665, "終了"},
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
    {61310, "ファームウェアファイル %1 はTessunのファームウェアではないため、ファームウェアを更新できません。\n"
            "メーカーのファームウェアファイルに置き換えて、アプリを再起動してください。"},
    // The settings page's pictures.
    {kStringPictureUnreadable, "画像ファイル「%1」を読み込めません。\n"
                               "ファイルが壊れているか、対応していない形式か、大きすぎる画像です。"},
    {kStringAllPictureFiles, "すべての画像ファイル"},
    {kStringNoBluetoothStack, "Bluetoothスタック（BlueZ）が見つかりません。\n"
                              "BlueZがインストールされ、bluetoothサービスが起動しているか確認してください。"},
    {kStringMeterToolTip, "識別名: %1\nアドレス: %2\n状態: %3"},
    // The command line's --headless.
    {kStringOptionHeadless, "ウィンドウを開かずにTessun(最大4台)に接続し続け、設定されたMQTTブローカーへ送ります。"},
};

constexpr bool RowsAscend() {
    return std::is_sorted(std::begin(kStrings), std::end(kStrings),
                          [](const StringRow& a, const StringRow& b) { return a.id < b.id; });
}
static_assert(RowsAscend(), "string rows must be in ascending id order");

}  // namespace

const char* LoadString(int id) {
    const auto* row = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                       [](const StringRow& r, int wanted) { return r.id < wanted; });
    return row != std::end(kStrings) && row->id == id ? row->text : "";
}

}  // namespace tessun
