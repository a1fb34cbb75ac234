#!/usr/bin/python3
"""Prints, as one JSON list, what the Secret Service on the session bus of
DBUS_SESSION_BUS_ADDRESS holds under the engine's schema: for each item its
attributes and its secret as text.

    keyring_items.py
"""
import json

import secretstorage


def main():
    connection = secretstorage.dbus_init()
    items = []
    for item in secretstorage.search_items(connection, {"xdg:schema": "com.voxmira.Secret"}):
        if item.is_locked():
            item.unlock()
        attributes = dict(item.get_attributes())
        attributes.pop("xdg:schema", None)
        items.append({"attributes": attributes, "secret": item.get_secret().decode("utf-8")})
    print(json.dumps(items))


if __name__ == "__main__":
    main()
