"""`cmake --install` of the build tree: the module lands where Debian's
/usr/bin/python3 looks under the prefix installed to, and runs on the
library installed beside it."""

import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("REGEX_REPLACE_BUILD_DIR", "")
MODULE_NAME = "regex_replace"


def install(destdir, prefix, *arguments):
    if not BUILD_DIR:
        pytest.skip("REGEX_REPLACE_BUILD_DIR is not set")
    environment = dict(os.environ)
    environment.pop("DESTDIR", None)
    if destdir is not None:
        environment["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix,
                    *arguments],
                   env=environment, check=True, capture_output=True)


def installed_modules(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names
                  if name.startswith(MODULE_NAME + ".cpython-"))


def debian_python_path():
    """Where /usr/bin/python3 looks for modules, with nothing set to
    change it."""
    environment = {"PATH": "/usr/bin:/bin"}
    run = subprocess.run(
        ["/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))"],
        env=environment, check=True, capture_output=True, text=True)
    return run.stdout.split("\n")


@pytest.mark.parametrize("prefix, folder", [
    ("/usr", "usr/lib/python3/dist-packages"),
    ("/usr/local", "usr/local/lib/python%d.%d/dist-packages"
     % sys.version_info[:2]),
])
def test_system_prefixes_put_the_module_on_debians_path(tmp_path, prefix,
                                                        folder):
    install(tmp_path, prefix, "--component", "python")
    [module] = installed_modules(tmp_path)
    assert os.path.dirname(module) == folder
    assert "/" + folder in debian_python_path()


def test_any_prefix_runs_on_its_own_library(tmp_path):
    prefix = tmp_path / "opt"
    install(None, str(prefix))
    [module] = installed_modules(prefix)
    assert os.path.dirname(module) == "lib/python3/dist-packages"
    # Outside the build tree, with nothing but PYTHONPATH naming the prefix:
    # the module must find the library through its own search path.
    script = (
        "import regex_replace\n"
        "print(regex_replace.__file__)\n"
        "print(regex_replace.RegexReplace('[^0-9]+')(['(555) 123-4567']))\n"
        "print(*sorted({line.split()[-1] for line in open('/proc/self/maps')\n"
        "               if 'libregex_replace' in line}))\n")
    environment = {"PATH": "/usr/bin:/bin",
                   "PYTHONPATH": str(prefix / os.path.dirname(module))}
    run = subprocess.run(["/usr/bin/python3", "-c", script], cwd=tmp_path,
                         env=environment, check=True, capture_output=True,
                         text=True)
    file, result, libraries = run.stdout.splitlines()
    assert file == str(prefix / module)
    assert result == "['5551234567']"
    assert libraries.startswith(str(prefix / "lib") + "/")
    assert " " not in libraries  # one copy of the library, the prefix's
