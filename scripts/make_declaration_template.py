#!/usr/bin/python3
"""Builds the default transfer declaration workbook, assets/templates/Declaracao_de_Cedencia.xlsx.

The program fills the breeder's cells (B5 to D10), the new owner's (B16 to D21)
and a grid of seven birds (rows 26 to 32, columns A, C, E, F, G, H and J).
Every filled cell is the top-left cell of its merged range, so what is written
shows. The output is the same bytes on every run (fixed document dates and ZIP
entry times), so the committed file can be checked against this script.

Needs python3-openpyxl (Debian). Usage:
    /usr/bin/python3 scripts/make_declaration_template.py [output.xlsx]
"""

import datetime
import io
import pathlib
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

FIXED_TIME = datetime.datetime(2024, 1, 1, 0, 0, 0)
ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = ROOT / "assets" / "templates" / "Declaracao_de_Cedencia.xlsx"

THIN = Side(style="thin", color="808080")
BOX = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
LINE = Border(bottom=THIN)
LABEL = Font(name="Calibri", size=10, bold=True)
VALUE = Font(name="Calibri", size=10)
SECTION = Font(name="Calibri", size=11, bold=True, color="FFFFFF")
SECTION_FILL = PatternFill("solid", fgColor="2F5D50")
HEADER_FILL = PatternFill("solid", fgColor="DDE8E3")
LEFT = Alignment(horizontal="left", vertical="center")
CENTRE = Alignment(horizontal="center", vertical="center", wrap_text=True)


def label(ws, ref, text, merge_to=None):
    cell = ws[ref]
    cell.value = text
    cell.font = LABEL
    cell.alignment = LEFT
    if merge_to:
        ws.merge_cells(f"{ref}:{merge_to}")


def value(ws, ref, merge_to=None):
    """A cell the program fills: text format, an underline to write on."""
    start = ws[ref]
    start.number_format = "@"
    start.font = VALUE
    start.alignment = LEFT
    if merge_to:
        ws.merge_cells(f"{ref}:{merge_to}")
        for row in ws[f"{ref}:{merge_to}"]:
            for cell in row:
                cell.border = LINE
    else:
        start.border = LINE


def section(ws, row, text):
    ws.merge_cells(f"A{row}:J{row}")
    cell = ws[f"A{row}"]
    cell.value = text
    cell.font = SECTION
    cell.fill = SECTION_FILL
    cell.alignment = LEFT


def party(ws, first_row):
    """Name, tax number, identity card, phone, address, postcode, town, email,
    district and CITES breeder number, from first_row down (the rows 5-10 and
    16-21 the program fills)."""
    r = first_row
    label(ws, f"A{r}", "Nome:")
    value(ws, f"B{r}", f"J{r}")
    label(ws, f"A{r + 1}", "NIF:")
    value(ws, f"B{r + 1}")
    label(ws, f"C{r + 1}", "BI/CC:")
    value(ws, f"D{r + 1}", f"E{r + 1}")
    label(ws, f"F{r + 1}", "Telefone:")
    value(ws, f"G{r + 1}", f"J{r + 1}")
    label(ws, f"A{r + 2}", "Morada:")
    value(ws, f"B{r + 2}", f"J{r + 2}")
    label(ws, f"A{r + 3}", "Código postal:", f"B{r + 3}")
    value(ws, f"C{r + 3}", f"D{r + 3}")
    label(ws, f"E{r + 3}", "Localidade:")
    value(ws, f"F{r + 3}", f"J{r + 3}")
    label(ws, f"A{r + 4}", "Email:")
    value(ws, f"B{r + 4}", f"E{r + 4}")
    label(ws, f"F{r + 4}", "Distrito:")
    value(ws, f"G{r + 4}", f"J{r + 4}")
    label(ws, f"A{r + 5}", "N.º de criador / CITES:", f"C{r + 5}")
    value(ws, f"D{r + 5}", f"J{r + 5}")


def build():
    wb = Workbook()
    ws = wb.active
    ws.title = "DECLARAÇÃO"

    for column, width in zip("ABCDEFGHIJ", (14, 12, 11, 12, 14, 14, 20, 11, 7, 8)):
        ws.column_dimensions[column].width = width

    ws.merge_cells("A1:J2")
    ws["A1"].value = "DECLARAÇÃO DE CEDÊNCIA DE AVES"
    ws["A1"].font = Font(name="Calibri", size=16, bold=True)
    ws["A1"].alignment = CENTRE

    section(ws, 4, "1. CEDENTE (CRIADOR)")
    party(ws, 5)

    ws.merge_cells("A12:J13")
    ws["A12"].value = ("Declara, para os devidos efeitos, que cede a título definitivo as aves abaixo "
                       "identificadas, nascidas em cativeiro, a:")
    ws["A12"].font = VALUE
    ws["A12"].alignment = Alignment(horizontal="left", vertical="center", wrap_text=True)

    section(ws, 15, "2. CESSIONÁRIO (NOVO PROPRIETÁRIO)")
    party(ws, 16)

    section(ws, 24, "3. AVES CEDIDAS")
    headers = (("A25", "B25", "Espécie"), ("C25", "D25", "Anilha"), ("E25", None, "Nome CITES"),
               ("F25", None, "Nascimento (mês/ano)"), ("G25", None, "Progenitores (pai/mãe)"),
               ("H25", "I25", "Ano de averbamento"), ("J25", None, "Sexo"))
    for start, end, text in headers:
        if end:
            ws.merge_cells(f"{start}:{end}")
        ws[start].value = text
        for row in ws[f"{start}:{end or start}"]:
            for cell in row:
                cell.font = LABEL
                cell.fill = HEADER_FILL
                cell.alignment = CENTRE
                cell.border = BOX
    ws.row_dimensions[25].height = 30

    for r in range(26, 33):
        for start, end in (("A", "B"), ("C", "D"), ("E", None), ("F", None), ("G", None), ("H", "I"),
                           ("J", None)):
            if end:
                ws.merge_cells(f"{start}{r}:{end}{r}")
            for row in ws[f"{start}{r}:{end or start}{r}"]:
                for cell in row:
                    cell.border = BOX
                    cell.font = VALUE
                    cell.number_format = "@"
                    cell.alignment = CENTRE

    label(ws, "A35", "Local e data:", "B35")
    value(ws, "C35", "F35")
    ws.merge_cells("A38:D38")
    ws.merge_cells("F38:J38")
    for ref, text in (("A39", "Assinatura do cedente"), ("F39", "Assinatura do cessionário")):
        ws[ref].value = text
        ws[ref].font = VALUE
        ws[ref].alignment = CENTRE
    ws.merge_cells("A39:D39")
    ws.merge_cells("F39:J39")
    for row in ws["A38:D38"] + ws["F38:J38"]:
        for cell in row:
            cell.border = LINE

    ws.page_setup.orientation = "portrait"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.print_area = "A1:J40"

    wb.properties.creator = "Tavrelin"
    wb.properties.title = "Declaração de cedência de aves"
    wb.properties.created = FIXED_TIME
    wb.properties.modified = FIXED_TIME
    return wb


def reproducible_bytes(wb):
    """The workbook as ZIP bytes with fixed entry times and order."""
    raw = io.BytesIO()
    wb.save(raw)
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(raw.getvalue())) as source, \
            zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            entry = zipfile.ZipInfo(info.filename, date_time=FIXED_TIME.timetuple()[:6])
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            target.writestr(entry, source.read(info.filename))
    return out.getvalue()


def main():
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUTPUT
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_bytes(reproducible_bytes(build()))
    print(output)


if __name__ == "__main__":
    main()
