"""The panel given to the kernel's display driver by lcdhat-setup: the error says so and how to
give it back, not that SPI is off. The system's config.txt holds lcdhat-setup's block in a /boot
of its own, in a mount namespace; the module runs in a child Python there."""
import os
import subprocess
import sys

import pytest

# The block's first line as lcdhat-setup writes it into config.txt: cards prepared by earlier
# versions carry it, so it is a stored format, not a detail.
BLOCK_BEGIN = ("# >>> lcdhat-setup: the panel and the keys on the kernel's drivers "
               "(sudo lcdhat-setup library removes this block)")

CHILD = """
import lcdhat
lcdhat._sim.reset(spi=False)
try:
    lcdhat.Panel()
except OSError as e:
    print(e)
"""


def run_with_config(tmp_path, config_text):
    config = tmp_path / "config.txt"
    config.write_text(config_text)
    script = ('mount -t tmpfs tmpfs /boot && mkdir /boot/firmware && '
              'cp "$0" /boot/firmware/config.txt && exec "$@"')
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run(["unshare", "-rm", "/bin/sh", "-c", script, str(config),
                           sys.executable, "-c", CHILD],
                          capture_output=True, text=True, env=env, timeout=60, check=False)


@pytest.fixture
def mount_namespace():
    probe = subprocess.run(["unshare", "-rm", "true"], capture_output=True, text=True,
                           check=False)
    if probe.returncode != 0 or not os.path.isdir("/boot"):
        pytest.skip(f"no mount namespace over /boot here: {probe.stderr.strip()}")


@pytest.mark.parametrize(
    "config_text, said, not_said",
    [
        (f"dtparam=audio=on\n{BLOCK_BEGIN}\n[all]\ndtparam=spi=on\n# <<< lcdhat-setup\n",
         "the panel is driven by the kernel's display driver "
         "(set up by lcdhat-setup kernel): sudo lcdhat-setup library and a reboot give it back",
         "raspi-config"),
        ("dtparam=audio=on\r\ndtparam=spi=on\r\n",
         "open SPI /dev/spidev0.0 (where SPI is not enabled: raspi-config, Interface Options, "
         "SPI): can not open SPI device (lgpio -28)", "kernel's display driver"),
    ],
    ids=["block in config.txt", "no block"],
)
def test_spi_refused_says_whether_the_kernel_has_the_panel(mount_namespace, tmp_path,
                                                          config_text, said, not_said):
    r = run_with_config(tmp_path, config_text)
    assert r.returncode == 0, r.stderr
    assert said in r.stdout
    assert not_said not in r.stdout
