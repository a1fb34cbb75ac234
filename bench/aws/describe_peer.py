#!/usr/bin/python3
"""The peer of cloud_bench's describe mode: COUNT DescribeInstances calls,
one after the other, of one botocore client in this process against the
stand-in at ORIGIN (certificate CAFILE), filtered on the machines of the
user "u7" as the engine's handler asks. The credentials come from the
environment. Prints the milliseconds from the client's creation to the last
answer, or exits 1 with the reason.

Usage: /usr/bin/python3 describe_peer.py ORIGIN CAFILE COUNT
"""
import sys
import time

import botocore.session


def main():
    origin, ca_file, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    session = botocore.session.get_session()
    start = time.perf_counter()
    client = session.create_client("ec2", region_name="us-east-2", endpoint_url=origin, verify=ca_file)
    for call in range(count):
        answer = client.describe_instances(Filters=[{"Name": "tag:UserID", "Values": ["u7"]}])
        if not any(reservation["Instances"] for reservation in answer["Reservations"]):
            sys.exit("describe_peer: call %d listed no machine" % call)
    print("%.3f" % ((time.perf_counter() - start) * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
