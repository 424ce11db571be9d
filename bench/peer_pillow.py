#!/usr/bin/python3
"""Straightforward Pillow versions of the three image pipelines, for comparison.

Each pipeline follows the rules step by step: the upload copy tries every quality of
every size step in order, writing each candidate to the file, reopening and verifying
it and reading its size from the file system; the keying and the resize work on bytes
in memory.

Usage: peer_pillow.py PIPELINE INPUT_DIR REPEATS
Prints one JSON line: wall and CPU seconds of the fastest run, peak resident memory in
KiB, and the result's description.
"""

import io
import json
import os
import resource
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageOps

Image.MAX_IMAGE_PIXELS = 250_000_000

UPLOAD_IMAGE_MAX_BYTES = 204800
UPLOAD_IMAGE_MIN_QUALITY = 35
UPLOAD_IMAGE_MIN_SIDE = 512
QUALITY_LADDER = [88, 82, 76, 70, 64, 58, 52, 46, 40, 35]


def compress_image_to_jpg_under_200k(src, temp_dir, index=1):
    dst = os.path.join(temp_dir, f"ref_{index:02d}_upload.jpg")
    try:
        with Image.open(src) as opened:
            img = ImageOps.exif_transpose(opened)
            if img.mode in ("RGBA", "LA") or (img.mode == "P" and "transparency" in img.info):
                bg = Image.new("RGB", img.size, (255, 255, 255))
                rgba = img if img.mode == "RGBA" else img.convert("RGBA")
                bg.paste(rgba, mask=rgba.split()[3])
                img = bg
            else:
                img = img.convert("RGB")
            original_w, original_h = img.size
            max_side = max(original_w, original_h)
            while True:
                if max_side < max(original_w, original_h):
                    scale = max_side / max(original_w, original_h)
                    new_size = (max(1, int(original_w * scale)), max(1, int(original_h * scale)))
                    work = img.resize(new_size, Image.Resampling.LANCZOS)
                else:
                    work = img
                for quality in QUALITY_LADDER:
                    work.save(dst, "JPEG", quality=quality, optimize=True, progressive=False)
                    try:
                        with Image.open(dst) as check_img:
                            check_img.verify()
                    except Exception:
                        continue
                    if os.path.getsize(dst) <= UPLOAD_IMAGE_MAX_BYTES:
                        return dst, (work.size, quality)
                if max_side <= UPLOAD_IMAGE_MIN_SIDE:
                    work.save(dst, "JPEG", quality=UPLOAD_IMAGE_MIN_QUALITY, optimize=True, progressive=False)
                    with Image.open(dst) as check_img:
                        check_img.verify()
                    return dst, (work.size, UPLOAD_IMAGE_MIN_QUALITY)
                max_side = max(UPLOAD_IMAGE_MIN_SIDE, int(max_side * 0.85))
    except Exception:
        return src, None


def ensure_transparent_png_bytes(image_bytes):
    try:
        with Image.open(io.BytesIO(image_bytes)) as img:
            rgba = img.convert("RGBA")
            alpha = rgba.getchannel("A")
            if alpha.getextrema()[0] == 255:
                rgb = rgba.convert("RGB")
                width, height = rgb.size
                inset_x = max(0, min(width - 1, width // 100))
                inset_y = max(0, min(height - 1, height // 100))
                samples = [
                    rgb.getpixel((inset_x, inset_y)),
                    rgb.getpixel((width - 1 - inset_x, inset_y)),
                    rgb.getpixel((inset_x, height - 1 - inset_y)),
                    rgb.getpixel((width - 1 - inset_x, height - 1 - inset_y)),
                ]
                bg = tuple(sum(s[c] for s in samples) // len(samples) for c in range(3))
                solid = Image.new("RGB", rgb.size, bg)
                difference = ImageChops.difference(rgb, solid).convert("L")
                table = []
                for v in range(256):
                    if v <= 18:
                        table.append(0)
                    elif v >= 54:
                        table.append(255)
                    else:
                        table.append((v - 18) * 255 // 36)
                rgba.putalpha(difference.point(table))
            out = io.BytesIO()
            rgba.save(out, "PNG", optimize=True)
            return out.getvalue()
    except Exception:
        return image_bytes


def resize_generated_image_bytes(image_bytes, target, save_format):
    try:
        with Image.open(io.BytesIO(image_bytes)) as opened:
            img = ImageOps.exif_transpose(opened)
            if target is not None and img.size != target:
                img = img.resize(target, Image.Resampling.LANCZOS)
            out = io.BytesIO()
            if save_format in ("JPEG", "JPG"):
                if img.mode in ("RGBA", "LA") or (img.mode == "P" and "transparency" in img.info):
                    canvas = Image.new("RGB", img.size, (255, 255, 255))
                    rgba = img if img.mode == "RGBA" else img.convert("RGBA")
                    canvas.paste(rgba, mask=rgba.getchannel("A"))
                    img = canvas
                else:
                    img = img.convert("RGB")
                img.save(out, "JPEG", quality=95, optimize=True, progressive=False)
            elif save_format == "WEBP":
                if img.mode not in ("RGB", "RGBA"):
                    img = img.convert("RGBA" if "A" in img.getbands() else "RGB")
                img.save(out, "WEBP", quality=95, method=6)
            else:
                if img.mode not in ("RGB", "RGBA"):
                    img = img.convert("RGBA" if "A" in img.getbands() else "RGB")
                img.save(out, "PNG")
            return out.getvalue()
    except Exception:
        return image_bytes


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def run(pipeline, input_dir):
    if pipeline == "upload":
        with tempfile.TemporaryDirectory(prefix="vmst_upload_") as temp_dir:
            path, choice = compress_image_to_jpg_under_200k(os.path.join(input_dir, "photo_4000x3000.jpg"), temp_dir)
            size = os.path.getsize(path)
        (w, h), quality = choice
        return {"width": w, "height": h, "quality": quality, "bytes": size}
    if pipeline == "keying":
        with open(os.path.join(input_dir, "product_2048.png"), "rb") as f:
            data = f.read()
        out = ensure_transparent_png_bytes(data)
        return {"bytes": len(out)}
    if pipeline in ("resize_jpeg", "resize_webp"):
        with open(os.path.join(input_dir, "generated_2048.png"), "rb") as f:
            data = f.read()
        out = resize_generated_image_bytes(data, (1024, 1536), "JPEG" if pipeline == "resize_jpeg" else "WEBP")
        return {"bytes": len(out)}
    raise SystemExit(f"unknown pipeline {pipeline}")


def main():
    pipeline, input_dir, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    best_wall = best_cpu = None
    result = None
    for _ in range(repeats):
        wall0, cpu0 = time.perf_counter(), cpu_seconds()
        result = run(pipeline, input_dir)
        wall, cpu = time.perf_counter() - wall0, cpu_seconds() - cpu0
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"wall": best_wall, "cpu": best_cpu, "peak_kib": peak, "result": result}))


if __name__ == "__main__":
    main()
