"""gpiozero's own model detection (its revision from the device tree, else /proc/cpuinfo) of
the Pi that hatsim --pi models."""
import warnings

from gpiozero import pi_info
from gpiozero.pins.local import get_pi_revision

warnings.simplefilter('ignore')
info = pi_info(get_pi_revision())
print(info.model, info.revision, info.pcb_revision, info.memory, info.manufacturer)
