"""python -m tarvo: the tarvo command line."""

import sys

from .cli import main

sys.exit(main())
