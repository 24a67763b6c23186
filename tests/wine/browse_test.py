"""Browse in a built self-extractor under Wine: the shell's folder browser
opens over the dialog with its title, Cancel leaves the folder field as it
was, OK puts the chosen folder into it, and a hand edit afterwards wins."""
from sfx_maker import BROWSE, FOLDER, SAMPLE, UNZIP, Session, contents, make_sfx


BROWSE_TITLE = "Unzip to Folder:"


def open_browser(s):
    """Presses Browse; returns the browser window (a dialog of this process
    that shows the browse title)."""
    s.wine.press(s.dialog, BROWSE)

    def is_browser(w):
        return (w["hwnd"] != s.dialog["hwnd"] and w["class"] == "#32770"
                and any(c["text"] == BROWSE_TITLE for c in w["controls"]))
    return s.wine.wait_for_window(is_browser, pid=s.process.pid)


def test_browse_cancel_choose_and_a_hand_edit_after(wine, workdir):
    exe = make_sfx(workdir, SAMPLE, name="browse.exe", folder="C:\\typed\\before")
    target = workdir / "out"
    with Session(wine, exe) as s:
        browser = open_browser(s)
        assert any(c["class"].lower() == "systreeview32" for c in wine.controls(browser))
        s.screenshot("folder-browser")
        wine.press(browser, "Cancel")
        wine.wait_until_gone(browser)
        assert s.control(FOLDER)["text"] == "C:\\typed\\before"

        # OK takes the browser's selection: a file-system folder that exists.
        browser = open_browser(s)
        wine.press(browser, "OK")
        wine.wait_until_gone(browser)
        chosen = s.control(FOLDER)["text"]
        assert chosen != "C:\\typed\\before" and wine.host_path(chosen).is_dir()

        # The field stays the authority: a hand edit after browsing wins.
        wine.set_text(s.dialog, FOLDER, wine.windows_path(target))
        wine.press(s.dialog, UNZIP)
        s.expect_success(len(SAMPLE))
        s.close_dialog()
    assert contents(target) == SAMPLE
