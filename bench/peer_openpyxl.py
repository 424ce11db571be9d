#!/usr/bin/python3
"""A straightforward openpyxl version of the title writer's result workbooks.

Fills the complete and the low-risk workbook of an Amazon run from the template the way
the rules say: open the template anew for each, take the active sheet, write the five
values of each row from row 2, and give every written cell of a row with a risk level a
solid fill and a font of the cell font's name, size, bold and italic in the level's
colour; then save.

Usage: peer_openpyxl.py DIR REPEATS REPORT
DIR holds rows.json, program/title_templates/亚马逊标题格式.xlsx and the folder peer/.
Writes one JSON object to REPORT: wall and CPU seconds of the fastest run, peak resident
memory in KiB.
"""

import json
import os
import re
import resource
import sys
import time

import openpyxl
from openpyxl.styles import Font, PatternFill

FILLS = {"low": "C6EFCE", "medium": "FFEB9C", "high": "FFC7CE"}
FONTS = {"low": "006100", "medium": "9C6500", "high": "9C0006"}


def risk_level(risk):
    text = re.sub(r"\s+", "", str(risk or ""))[:40]
    if re.search(r"风险等级[:：]?高|^高风险|【高】", text):
        return "high"
    if re.search(r"风险等级[:：]?中|^中风险|【中】", text):
        return "medium"
    if re.search(r"风险等级[:：]?低|^低风险|【低】", text):
        return "low"
    if "较高" in text or "高风险" in text:
        return "high"
    if "中风险" in text or "中等风险" in text:
        return "medium"
    if "较低" in text or "低风险" in text:
        return "low"
    return ""


def save(template, rows, destination):
    workbook = openpyxl.load_workbook(template)
    sheet = workbook.active
    for row_number, (name, record) in enumerate(rows, start=2):
        values = [name, record.get("title", ""), record.get("highlights", ""),
                  record.get("search_terms", ""), record.get("risk", "")]
        level = risk_level(record.get("risk", ""))
        for column, value in enumerate(values, start=1):
            cell = sheet.cell(row=row_number, column=column)
            cell.value = value
            if level:
                cell.fill = PatternFill(fill_type="solid", fgColor=FILLS[level])
                font = cell.font
                cell.font = Font(name=font.name, size=font.size, bold=font.bold,
                                 italic=font.italic, color=FONTS[level])
    workbook.save(destination)


def main():
    folder, repeats, report = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(os.path.join(folder, "rows.json"), encoding="utf-8") as handle:
        rows = [(row[0], row[1]) for row in json.load(handle)]
    template = os.path.join(folder, "program", "title_templates", "亚马逊标题格式.xlsx")
    best_wall = best_cpu = float("inf")
    for _ in range(repeats):
        wall, cpu = time.perf_counter(), time.process_time()
        save(template, rows, os.path.join(folder, "peer", "亚马逊标题_完整结果_bench.xlsx"))
        low = [row for row in rows
               if not row[1].get("_failed") and risk_level(row[1].get("risk", "")) == "low"]
        save(template, low, os.path.join(folder, "peer", "亚马逊标题_纯低风险_bench.xlsx"))
        best_wall = min(best_wall, time.perf_counter() - wall)
        best_cpu = min(best_cpu, time.process_time() - cpu)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with open(report, "w", encoding="utf-8") as handle:
        json.dump({"wall": best_wall, "cpu": best_cpu, "peak_kib": peak}, handle)


if __name__ == "__main__":
    main()
