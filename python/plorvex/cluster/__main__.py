import sys

from plorvex.cluster import main

sys.exit(main())
