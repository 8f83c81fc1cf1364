/*
 * Builds a workbook resembling an event's record sheet with libxlsxwriter: a bold header row, then
 * `rows` rows drawn from a fixed-seed pseudo-random generator, so the same count always yields the
 * same cells. Each row mixes strings, dates in two number formats, formatted numbers, a formula
 * with a cached value and a boolean. workbook_close does the writing, and its error becomes the
 * returned text.
 */
#include "bench_workbook.h"

#include <xlsxwriter.h>

#include <string>

namespace cp::bench {
namespace {

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                 "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "欧阳"};
const char* const kGiven[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊",   "军",
                              "洋", "勇", "艳", "杰",   "娟", "涛", "明", "超", "秀兰", "霞"};
const char* const kTeams[] = {"第一中学", "实验小学", "体育运动学校", "青少年俱乐部", "外国语学校"};

}  // namespace

std::string writeBenchWorkbook(const std::string& path, long rows) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) return "cannot create " + path;
  lxw_worksheet* ws = workbook_add_worksheet(wb, "报名表");
  lxw_format* header = workbook_add_format(wb);
  format_set_bold(header);
  lxw_format* isoDate = workbook_add_format(wb);
  format_set_num_format(isoDate, "yyyy-mm-dd");
  lxw_format* cnDate = workbook_add_format(wb);
  format_set_num_format(cnDate, "yyyy年m月d日");
  lxw_format* twoDec = workbook_add_format(wb);
  format_set_num_format(twoDec, "0.00");
  lxw_format* thousands = workbook_add_format(wb);
  format_set_num_format(thousands, "#,##0");
  lxw_format* percent = workbook_add_format(wb);
  format_set_num_format(percent, "0%");

  const char* headers[] = {"姓名", "单位", "出生日期", "比赛日期", "成绩", "积分", "完成率", "总分", "达标", "备注"};
  for (lxw_col_t c = 0; c < 10; ++c) worksheet_write_string(ws, 0, c, headers[c], header);

  // A 64-bit linear congruential step; the high bits left after the shift are taken modulo `mod`,
  // so next(20) gives 0 to 19.
  unsigned long seed = 12345;
  auto next = [&seed](unsigned long mod) {
    seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return (seed >> 33) % mod;
  };
  lxw_row_t row = 1;
  char formula[64];
  for (long i = 0; i < rows; ++i, ++row) {
    // row starts one ahead of i and gains one more at every 997th record: i = 996 lands on row
    // 998, leaving row 997 empty.
    if (i % 997 == 996) ++row;  // an empty row now and then
    std::string name = std::string(kSurnames[next(20)]) + kGiven[next(20)];
    if (next(3) == 0) name += kGiven[next(20)];
    worksheet_write_string(ws, row, 0, name.c_str(), nullptr);
    worksheet_write_string(ws, row, 1, kTeams[next(5)], nullptr);
    // Days stop at 28 so every month gives a valid date; years run 2005 to 2016.
    lxw_datetime born = {static_cast<int>(2005 + next(12)),
                         static_cast<uint8_t>(1 + next(12)),
                         static_cast<uint8_t>(1 + next(28)),
                         0,
                         0,
                         0};
    worksheet_write_datetime(ws, row, 2, &born, isoDate);
    lxw_datetime held = {2024, static_cast<uint8_t>(1 + next(12)), static_cast<uint8_t>(1 + next(28)), 0, 0, 0};
    worksheet_write_datetime(ws, row, 3, &held, cnDate);
    // Scores run 50.00 to 99.99, so the flag in column 8 is false for about one row in five.
    double score = 50 + static_cast<double>(next(5000)) / 100.0;
    worksheet_write_number(ws, row, 4, score, twoDec);
    worksheet_write_number(ws, row, 5, static_cast<double>(next(2000000)), thousands);
    worksheet_write_number(ws, row, 6, static_cast<double>(next(1000)) / 1000.0, percent);
    // row is zero-based and spreadsheet rows one-based, so row 1 gets "=E2*2", its own score;
    // score * 2 is stored as the cached result for readers that do not recalculate.
    std::snprintf(formula, sizeof formula, "=E%u*2", static_cast<unsigned>(row + 1));
    worksheet_write_formula_num(ws, row, 7, formula, twoDec, score * 2);
    worksheet_write_boolean(ws, row, 8, score >= 60, nullptr);
    if (next(10) == 0) worksheet_write_string(ws, row, 9, "破纪录", nullptr);
  }
  lxw_error err = workbook_close(wb);
  return err == LXW_NO_ERROR ? std::string() : lxw_strerror(err);
}

}  // namespace cp::bench
