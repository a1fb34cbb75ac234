"""Prints the value under a key of a closed leveldb folder in hex, or
"absent"."""
import sys

import plyvel

db = plyvel.DB(sys.argv[1], create_if_missing=False)
value = db.get(sys.argv[2].encode())
db.close()
print("absent" if value is None else value.hex())
