# Checks the window's accessible objects, as accessible_objects.sh starts it.
import sys
import time

import pyatspi

# The boxes, each named by the label beside or above it.
BOXES = {"端口", "瞬时流量", "工况流量", "累计量低位", "累计量高位", "温度(摄氏度)", "压力(kPa)",
         "频率(Hz)", "电流(mA)", "单位", "工位号"}
failures = []


def fail(what):
    failures.append(what)


def application(seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "HQ5N":
                return app
        time.sleep(0.2)
    sys.exit("the configurator never appeared on the accessibility bus")


def objects(node):
    yield node
    for child in node:
        if child is not None:
            yield from objects(child)


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def wait_for_notice(app, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        for node in app:
            if node is not None and node.getRoleName() == "alert":
                return node
        time.sleep(0.2)
    return None


app = application()
notice = wait_for_notice(app)
dialogs = [node for node in app if node is not None and node.getRoleName() == "dialog"]
if len(dialogs) != 1:
    sys.exit(f"expected the window, found {[d.name for d in dialogs]}")
window = list(objects(dialogs[0]))

boxes = [node for node in window if node.getRoleName() == "text"]
names = sorted(node.name for node in boxes)
if set(names) != BOXES or len(names) != len(BOXES):
    fail(f"boxes named {names}")
for node in boxes:
    shown = text_of(node)
    if shown and node.name == shown:
        fail(f"box named by what it shows: {node.name}")

# Each combo box named by its label, whatever it shows, and labelled by it too.
combos = [node for node in window if node.getRoleName() == "combo box"]
if sorted(combo.name for combo in combos) != ["波特率", "端口"]:
    fail(f"combo boxes named {[combo.name for combo in combos]}")
for combo in combos:
    labels = [relation.getTarget(0).name for relation in combo.getRelationSet()
              if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
    if not labels or not labels[0].endswith("："):
        fail(f"combo box {combo.name!r} labelled by {labels}")

buttons = [node.name for node in window if node.getRoleName() == "push button"]
if len(buttons) != 13 or len(set(buttons)) != len(buttons) or "" in buttons:
    fail(f"buttons named {buttons}")

if notice is None:
    fail("no notice at start")
else:
    labels = [node for node in objects(notice) if node.getRoleName() == "label"]
    words = [text_of(node) for node in labels]
    if not any(text and text.startswith("打开串口成功") and text == node.name
               for node, text in zip(labels, words)):
        fail(f"the notice's words are not readable as text: {[(n.name, t) for n, t in zip(labels, words)]}")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
