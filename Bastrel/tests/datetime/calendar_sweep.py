# Prints one line per year from 1601 to 9999: the year and the CRC-32 of its days, each day
# packed little-endian as u16 year, u8 month, u8 day, u8 weekday (0 = Sunday), u16 day of the
# year and u8 week: the ISO week within the ISO year of the same number, else 0 for days that
# belong to the previous ISO year and 53 for days that belong to the next.
import datetime
import struct
import sys
import zlib

start = datetime.date(1601, 1, 1).toordinal()
end = datetime.date(9999, 12, 31).toordinal()
lines = []
year = 1601
year_start = start
packed = bytearray()
for ordinal in range(start, end + 1):
    day = datetime.date.fromordinal(ordinal)
    if day.year != year:
        lines.append("%d %08x" % (year, zlib.crc32(packed)))
        packed = bytearray()
        year = day.year
        year_start = ordinal
    iso_year, iso_week, _ = day.isocalendar()
    week = iso_week if iso_year == day.year else (0 if iso_year < day.year else 53)
    day_of_year = ordinal - year_start + 1
    packed += struct.pack("<HBBBHB", day.year, day.month, day.day, (day.weekday() + 1) % 7, day_of_year, week)
lines.append("%d %08x" % (year, zlib.crc32(packed)))
sys.stdout.write("\n".join(lines) + "\n")
