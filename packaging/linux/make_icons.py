#!/usr/bin/env python3
"""Writes the application icon for a Linux desktop's hicolor theme.

Drawn from the page icon (frontend/public/favicon.png) by the same code that
draws the Windows icon (make_icon.py): the disc afresh at each size, so large
sizes stay sharp, plus a scalable SVG of the same disc.

    make_icons.py make_icon.py favicon.png OUT_DIR ICON_NAME

writes OUT_DIR/<N>x<N>/apps/ICON_NAME.png for each size and
OUT_DIR/scalable/apps/ICON_NAME.svg.
"""
import importlib.util
import os
import sys

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def load_drawing(path):
    found = importlib.util.spec_from_file_location("make_icon", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def as_svg(colour, centre, radius):
    r, g, b = colour
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 1 1">'
            f'<circle cx="{centre[0]:g}" cy="{centre[1]:g}" r="{radius:g}" fill="#{r:02x}{g:02x}{b:02x}"/>'
            f'</svg>\n').encode()


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    drawing, favicon, out, name = sys.argv[1:]
    icon = load_drawing(drawing)
    colour, centre, radius = icon.disc_of(*icon.read_png_rgba(favicon))
    for size in SIZES:
        png = icon.as_png(size, icon.render(size, colour, centre, radius))
        write(os.path.join(out, f"{size}x{size}", "apps", f"{name}.png"), png)
    write(os.path.join(out, "scalable", "apps", f"{name}.svg"), as_svg(colour, centre, radius))


if __name__ == "__main__":
    main()
