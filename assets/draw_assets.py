#!/usr/bin/env python3
"""Draws the client's pictures (banners, picture buttons, application icon) with ImageMagick.

Run from anywhere: python3 assets/draw_assets.py. Needs ImageMagick's `convert` and the WenQuanYi Micro Hei font,
found through fontconfig. Afterwards every button picture is checked: its outer edge must not blend into the magenta
that the picture button keys out by exact colour, or a pink fringe would show around the button.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

MAGENTA = (255, 0, 255)

# Brand colours: a calm navy-to-blue for the banners and the icon, the yellow of the buttons as the accent.
NAVY = "#0B2F6B"
BLUE = "#1565C0"
BLUE_LIGHT = "#1E88E5"
SKY = "#BBDEFB"
YELLOW_TOP = "#FFE082"
YELLOW_BOTTOM = "#FFC31F"
YELLOW_PRESSED_TOP = "#F2B705"
YELLOW_PRESSED_BOTTOM = "#FFCF40"
BUTTON_BORDER = (168, 118, 0)
BUTTON_TEXT = "#4A3200"

# Keep PNGs byte-stable between runs: no time chunks, no ImageMagick comment.
PNG_STABLE = ["-strip", "-define", "png:exclude-chunks=date,time"]


def find_font():
    try:
        out = subprocess.run(
            ["fc-match", "-f", "%{file}", "WenQuanYi Micro Hei:lang=zh-cn"],
            check=True,
            capture_output=True,
            text=True,
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        out = ""
    if not out or "wqy" not in out.lower():
        sys.exit("draw_assets: WenQuanYi Micro Hei not found by fc-match (install fonts-wqy-microhei)")
    return out


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def out_path(name):
    return os.path.join(HERE, name)


def hex_rgb(rgb):
    return "#%02X%02X%02X" % rgb


# ---------------------------------------------------------------------------------------------------------------
# The mark: a rounded square holding a "V" whose three ends are nodes, read as the letter and as a small name tree.


def mark_draw_args(size, fg, stroke_ratio, node_ratio):
    s = size
    left = (0.27 * s, 0.30 * s)
    bottom = (0.50 * s, 0.72 * s)
    right = (0.73 * s, 0.30 * s)
    w = stroke_ratio * s
    r = node_ratio * s
    pts = " ".join("%.2f,%.2f" % p for p in (left, bottom, right))
    args = [
        "-fill", "none", "-stroke", fg, "-strokewidth", "%.2f" % w,
        "-draw", "stroke-linecap round stroke-linejoin round polyline %s" % pts,
        "-stroke", "none", "-fill", fg,
    ]
    for x, y in (left, right, bottom):
        args += ["-draw", "circle %.2f,%.2f %.2f,%.2f" % (x, y, x + r, y)]
    return args


def draw_mark(path, size, bg_top, bg_bottom, fg, pad_ratio, stroke_ratio, node_ratio, png_kind="PNG32"):
    """Draws at 8x and scales down by area, so the small sizes stay crisp but smooth."""
    ss = 8
    big = size * ss
    pad = pad_ratio * big
    radius = 0.22 * (big - 2 * pad)
    convert(
        "-size", "%dx%d" % (big, big), "-define", "gradient:direction=SouthEast",
        "gradient:%s-%s" % (bg_top, bg_bottom),
        "(", "-size", "%dx%d" % (big, big), "xc:black", "-fill", "white",
        "-draw", "roundrectangle %.1f,%.1f %.1f,%.1f %.1f,%.1f" % (pad, pad, big - 1 - pad, big - 1 - pad, radius, radius),
        ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "Over",
        *mark_draw_args(big, fg, stroke_ratio, node_ratio),
        "-filter", "Box", "-resize", "%dx%d" % (size, size),
        *PNG_STABLE, "%s:%s" % (png_kind, path),
    )


def draw_icons():
    # Small sizes: less padding and heavier strokes so the V still reads at 16 px.
    tuning = {
        16: (0.0, 0.15, 0.0),
        32: (0.02, 0.12, 0.075),
        48: (0.04, 0.11, 0.07),
        128: (0.06, 0.095, 0.065),
        256: (0.06, 0.09, 0.062),
    }
    for size, (pad, stroke, node) in tuning.items():
        draw_mark(out_path("app_icon_%d.png" % size), size, BLUE_LIGHT, NAVY, "white", pad, stroke, node)
    convert(out_path("app_icon_16.png"), out_path("app_icon_32.png"), *PNG_STABLE, out_path("app_icon.ico"))


# ---------------------------------------------------------------------------------------------------------------
# Banners: gradient, faint network decoration top right, mark and name on the left, a yellow rule at the foot.
# The bottom-right corner stays plain: MainWindow lays its white "注册账号" label there.


def draw_banner(name, width, height, mark_size, title_pt, tagline, tagline_pt, font):
    mark_tmp = out_path(".mark_%s.png" % name)
    draw_mark(mark_tmp, mark_size, "#FFFFFF", "#E3F2FD", BLUE, 0.0, 0.11, 0.07)
    try:
        mark_x = round(height * 0.2)
        mark_y = (height - 3 - mark_size) // 2
        text_x = mark_x + mark_size + round(height * 0.16)
        title_y = round(height * 0.50)
        tag_y = round(height * 0.78)

        # Network decoration, confined to the upper right band well above the corner label.
        deco = []
        nodes = [
            (0.66, 0.22), (0.74, 0.12), (0.80, 0.34), (0.88, 0.16), (0.95, 0.30), (0.99, 0.08), (0.71, 0.40),
        ]
        edges = [(0, 1), (0, 2), (1, 3), (2, 3), (3, 4), (3, 5), (0, 6), (2, 6), (4, 5)]
        pts = [(x * width, y * height) for x, y in nodes]
        deco += ["-stroke", "rgba(255,255,255,0.16)", "-strokewidth", "1.2", "-fill", "none"]
        for a, b in edges:
            deco += ["-draw", "line %.1f,%.1f %.1f,%.1f" % (*pts[a], *pts[b])]
        deco += ["-stroke", "none", "-fill", "rgba(255,255,255,0.30)"]
        for x, y in pts:
            deco += ["-draw", "circle %.1f,%.1f %.1f,%.1f" % (x, y, x + 2.4, y)]
        convert(
            "-size", "%dx%d" % (width, height), "-define", "gradient:direction=East",
            "gradient:%s-%s" % (NAVY, BLUE),
            *deco,
            # Thin accent rule at the foot, in the buttons' yellow.
            "-stroke", "none", "-fill", YELLOW_BOTTOM,
            "-draw", "rectangle 0,%d %d,%d" % (height - 3, width - 1, height - 1),
            "-fill", "rgba(0,0,0,0.18)", "-draw", "rectangle 0,%d %d,%d" % (height - 4, width - 1, height - 4),
            mark_tmp, "-geometry", "+%d+%d" % (mark_x, mark_y), "-composite",
            "-font", font, "-fill", "white", "-stroke", "white", "-strokewidth", "0.6",
            "-pointsize", str(title_pt), "-annotate", "+%d+%d" % (text_x, title_y), "Vexora 客户端",
            "-stroke", "none", "-fill", SKY, "-pointsize", str(tagline_pt),
            "-annotate", "+%d+%d" % (text_x + 1, tag_y), tagline,
            "-alpha", "off", *PNG_STABLE, "PNG24:" + out_path(name + ".png"),
        )
    finally:
        os.remove(mark_tmp)


# ---------------------------------------------------------------------------------------------------------------
# Picture buttons: the rounded shape is a hard-edged mask (no anti-aliasing), its outermost ring is the border
# colour, so every pixel touching the magenta key is either magenta or exactly the border colour.

BUTTON_W, BUTTON_H, BUTTON_RADIUS = 76, 26, 6


def draw_button(path, word, top, bottom, text_dx, text_dy, font, highlight):
    w, h, r = BUTTON_W, BUTTON_H, BUTTON_RADIUS
    mask = "( -size %dx%d xc:black +antialias -fill white -draw" % (w, h)
    shape = "roundrectangle 0,0 %d,%d %d,%d" % (w - 1, h - 1, r, r)
    args = [
        "-size", "%dx%d" % (w, h), "xc:" + hex_rgb(MAGENTA),
        # Border: the whole hard-edged shape in the border colour.
        "(", "-size", "%dx%d" % (w, h), "xc:" + hex_rgb(BUTTON_BORDER), ")",
        *mask.split(), shape, ")",
        "-composite",
        # Face: gradient inside the shape shrunk by one pixel.
        "(", "-size", "%dx%d" % (w, h), "gradient:%s-%s" % (top, bottom), ")",
        *mask.split(), shape, "-bordercolor", "black", "-border", "1", "-morphology", "Erode", "Square:1",
        "-shave", "1x1", ")",
        "-composite",
    ]
    if highlight:
        # A one-pixel sheen under the top border, kept inside the face.
        args += ["+antialias", "-fill", "rgba(255,255,255,0.55)",
                 "-draw", "line %d,1 %d,1" % (r, w - 1 - r), "-antialias"]
    else:
        # Pressed: a shadow line under the top border, as if the face sank in.
        args += ["+antialias", "-fill", "rgba(120,80,0,0.35)",
                 "-draw", "line %d,1 %d,1" % (r - 1, w - r), "-antialias"]
    args += [
        "-font", font, "-pointsize", "14", "-fill", BUTTON_TEXT, "-gravity", "center",
        "-annotate", "%+d%+d" % (text_dx, text_dy), word,
        "-alpha", "off", *PNG_STABLE, "PNG24:" + path,
    ]
    convert(*args)


def draw_buttons(font):
    for key, word in (("login", "登陆"), ("ok", "确定"), ("cancel", "取消")):
        draw_button(out_path("button_%s_normal.png" % key), word, YELLOW_TOP, YELLOW_BOTTOM, 0, 0, font, True)
        draw_button(out_path("button_%s_pressed.png" % key), word, YELLOW_PRESSED_TOP, YELLOW_PRESSED_BOTTOM, 1, 1,
                    font, False)


# ---------------------------------------------------------------------------------------------------------------
# Edge check on the button pictures.


def read_rgb(path):
    ppm = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    fields = []
    pos = 0
    while len(fields) < 4:  # magic, width, height, maxval; PPM headers from ImageMagick carry no comments
        while ppm[pos : pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos : pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    data = ppm[pos:]
    return w, h, [tuple(data[i : i + 3]) for i in range(0, w * h * 3, 3)]


def check_button_edges(path):
    w, h, px = read_rgb(path)
    problems = []
    if (w, h) != (BUTTON_W, BUTTON_H):
        problems.append("size %dx%d" % (w, h))
    for y in range(h):
        for x in range(w):
            c = px[y * w + x]
            if c == MAGENTA:
                continue
            on_edge = x in (0, w - 1) or y in (0, h - 1)
            for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (1, -1), (-1, 1), (1, 1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < w and 0 <= ny < h and px[ny * w + nx] == MAGENTA:
                    on_edge = True
            if on_edge and c != BUTTON_BORDER:
                problems.append("pixel %d,%d is %s next to the key colour" % (x, y, hex_rgb(c)))
    # Nothing may come near magenta without being it: a blend would survive the exact-colour key as a pink dot.
    for i, c in enumerate(px):
        if c != MAGENTA and c[0] > 200 and c[1] < 80 and c[2] > 200:
            problems.append("near-magenta pixel %d,%d %s" % (i % w, i // w, hex_rgb(c)))
    return problems


def main():
    font = find_font()
    draw_icons()
    draw_banner("banner_main", 469, 85, 52, 25, "DNS 解析管理", 13, font)
    draw_banner("banner_domain", 616, 100, 62, 30, "域名与 DNS 解析记录管理", 14, font)
    draw_buttons(font)
    failed = False
    for key in ("login", "ok", "cancel"):
        for state in ("normal", "pressed"):
            name = "button_%s_%s.png" % (key, state)
            problems = check_button_edges(out_path(name))
            for p in problems[:10]:
                print("%s: %s" % (name, p), file=sys.stderr)
            failed = failed or bool(problems)
    if failed:
        sys.exit("draw_assets: button edges blend into the key colour")
    print("draw_assets: pictures drawn, button edges clean")


if __name__ == "__main__":
    main()
