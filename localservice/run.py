"""Starts the local service: python3 localservice/run.py [options]."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from localservice.server import main  # noqa: E402

sys.exit(main())
