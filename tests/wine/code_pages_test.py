"""Names and fonts in the code pages of East Asia, under Wine: with the ANSI
code page 932, 936 or 949 (Wine takes each process's code page from its Unix
locale), a self-extractor whose names tolvex-build wrote in that code page
(--codepage) extracts to the right names -- Wine writes them back in UTF-8 on
the Linux side -- and its dialog gives the introduction line and the status
line the code-page font while the other controls keep the template's font.
Under 1252 no control gets another font. The names hold double-byte
characters whose second byte is an ASCII letter or a brace, and Shift-JIS's
single-byte katakana.

The locales must exist on the machine (scripts/setup.sh generates them)."""
import subprocess

import pytest

import harness
from sfx_maker import FOLDER, IDOK, INTRO, STATUS, TITLE, UNZIP, Session, contents, write_tree


INTRO_TEXT = "To unzip all files in %s to the specified folder press the Unzip button."
FOLDER_LABEL, BLANK_TEXT = 105, 103  # static texts that always keep the template's font

# (code page, Unix locale (None: the session's own), the executable's name,
# the files by their names as the builder reads them, in UTF-8)
CASES = [
    (932, "ja_JP.UTF-8", "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7.exe", {
        "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt": b"nihongo\r\n",
        "\u30ab\u30bf\u30ed\u30b0.txt": b"katarogu\r\n" * 300,
        "\uff76\uff80\uff76\uff85.txt": b"hankaku\r\n",
    }),
    (936, "zh_CN.UTF-8", "\u5b89\u88c5\u7a0b\u5e8f.exe", {
        "\u4e2d\u6587/\u6587\u4ef6.txt": b"zhongwen\r\n",
        "\u6570\u636e.txt": b"shuju\r\n" * 300,
    }),
    (949, "ko_KR.UTF-8", "\uc124\uce58.exe", {
        "\ud55c\uad6d\uc5b4/\ud30c\uc77c.txt": b"hangugeo\r\n",
        "\uc790\ub8cc.txt": b"jaryo\r\n" * 300,
    }),
    (1252, None, "caf\u00e9.exe", {
        "caf\u00e9/na\u00efve.txt": b"naive\r\n",
        "\u00c5ngstr\u00f6m.txt": b"angstrom\r\n" * 300,
    }),
]

# The code pages whose dialogs get the code-page font.
FONT_CODE_PAGES = {874, 932, 936, 949, 950}


def build(workdir, exe_name, files, code_page, target_folder):
    source = write_tree(workdir / "src", files)
    exe = workdir / exe_name
    subprocess.run([str(harness.BUILDER), "--stub", str(harness.STUB), "--codepage",
                    str(code_page), "--folder", target_folder, "-o", str(exe), str(source)],
                   check=True, timeout=60)
    return exe


def dialog_picture(session, name):
    """The main dialog alone, as wine-artefacts/<name>.png."""
    picture = session.wine.screenshot(name, window=session.dialog)
    subprocess.run(["convert", str(picture), "-colors", "64", str(picture)], check=True,
                   timeout=30)
    return picture


# The emulated 32-bit lane keeps one double-byte code page and the Western one.
IN_LANE = (932, 1252)


@pytest.mark.parametrize("code_page,locale,exe_name,files", [
    pytest.param(*c, id=str(c[0]), marks=() if c[0] in IN_LANE else
                 pytest.mark.not_in_lane("another double-byte code page; 932 stays")) for c in CASES])
def test_names_and_font_in_each_code_page(wine, workdir, code_page, locale, exe_name, files):
    w = wine.in_locale(locale) if locale else wine
    assert w.code_page() == code_page, \
        f"Wine runs {locale or 'the session'} in another code page (is the locale generated?)"
    target = workdir / "out"
    exe = build(workdir, exe_name, files, code_page, w.windows_path(target))
    with Session(w, exe) as s:
        # The file's own name, read back through the code page.
        assert s.dialog["caption"] == f"{TITLE} - {exe_name}"
        c = s.controls()
        assert c[INTRO]["text"] == INTRO_TEXT % exe_name
        template_font = c[FOLDER_LABEL]["font"]
        assert c[BLANK_TEXT]["font"] == template_font
        if code_page in FONT_CODE_PAGES:
            assert c[INTRO]["font"] == c[STATUS]["font"] != template_font
        else:
            assert c[INTRO]["font"] == c[STATUS]["font"] == template_font

        w.press(s.dialog, UNZIP)
        s.expect_success(len(files))
        dialog_picture(s, f"code-page-{code_page}")
        s.close_dialog()
    assert contents(target) == files


# The texts the builder writes for the self-extractor to show, given in UTF-8
# and read back from the windows: (code page, Unix locale, question, caption,
# info, folder). Each holds characters outside ASCII that the code page has.
TEXT_CASES = [
    (1252, None, "Caf\u00e9 \u2013 \u20ac5 Gr\u00f6\u00dfe?", "Installation \u00e0 l'\u00e9t\u00e9",
     "\u00a9 2026 Caf\u00e9 \u201cGr\u00f6\u00dfe\u201d", "C:\\Caf\u00e9"),
    (1251, "ru_RU.UTF-8", "\u0420\u0430\u0441\u043f\u0430\u043a\u043e\u0432\u0430\u0442\u044c "
     "\u0444\u0430\u0439\u043b\u044b?", "\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430",
     "\u00ab\u0412\u0435\u0440\u0441\u0438\u044f 1\u00bb \u2116 5", "C:\\\u041f\u0440\u043e\u0433"),
    (932, "ja_JP.UTF-8", "\u30d5\u30a1\u30a4\u30eb\u3092\u5c55\u958b\u3057\u307e\u3059\u304b\uff1f",
     "\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7", "\u65e5\u672c\u8a9e\u306e\u8aac\u660e \uff76\uff85",
     "C:\\\u65e5\u672c"),
]


def box_of(session, caption):
    """The next message box of the session's program captioned caption, read."""
    win = session.wine.wait_for_window(
        lambda w: w["class"] == "#32770" and w["caption"] == caption, pid=session.process.pid)
    return win, session.wine.message_box(win)


# Every text case runs in the 32-bit lane too: each code page converts the
# texts the stub shows in its own way.
@pytest.mark.parametrize("code_page,locale,question,caption,info,folder", [
    pytest.param(*c, id=str(c[0])) for c in TEXT_CASES])
def test_texts_shown_in_the_code_page(wine, workdir, code_page, locale, question, caption, info,
                                      folder):
    w = wine.in_locale(locale) if locale else wine
    assert w.code_page() == code_page, \
        f"Wine runs {locale or 'the session'} in another code page (is the locale generated?)"
    source = write_tree(workdir / "src", {"readme.txt": b"texts\r\n"})
    exe = workdir / "texts.exe"
    subprocess.run([str(harness.BUILDER), "--stub", str(harness.STUB), "--codepage",
                    str(code_page), "--question", question, f"--setup-caption={caption}",
                    "--info", info, "--folder", folder, "-o", str(exe), str(source)],
                   check=True, timeout=60)

    with Session(w, exe, args=["-info"], expect_dialog=False) as s:
        win, read = box_of(s, TITLE)
        assert read["text"] == info
        s.answer(win, IDOK)
        assert s.wait_exit() == 0

    with Session(w, exe, expect_dialog=False) as s:
        win, read = box_of(s, caption)
        assert read["text"] == question
        s.answer(win, IDOK)
        s.dialog = w.wait_for_window(lambda x: x["class"] == "#32770"
                                     and w.message_box(x)["text"] is None, pid=s.process.pid)
        assert s.dialog["caption"] == caption
        assert s.control(FOLDER)["text"] == folder
        s.close_dialog()

    # The code page travels in the file: the builder's own views need no --codepage.
    inspected = subprocess.run([str(harness.BUILDER), "--inspect", str(exe)], check=True,
                               capture_output=True, text=True, timeout=60).stdout
    assert f'  question  "{question}"' in inspected
    assert f'  info      "{info}"' in inspected
