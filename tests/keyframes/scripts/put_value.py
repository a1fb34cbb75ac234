"""Puts raw bytes (given in hex) under a key of a closed leveldb folder."""
import sys

import plyvel

db = plyvel.DB(sys.argv[1], create_if_missing=False)
db.put(sys.argv[2].encode(), bytes.fromhex(sys.argv[3]))
db.close()
