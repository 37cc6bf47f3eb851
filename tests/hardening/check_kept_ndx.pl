#!/usr/bin/perl
# Checks every kept index of a run directory with an independent reader (XBase::Index
# from libdbd-xbase-perl): walked in key order it must give every record of its table
# exactly once, keys in ascending order, each key the record's own field; and a
# search for each key from the root (through the branch pages) must find it.
# Usage: check_kept_ndx.pl DIR. Prints what is wrong; exit 1 when anything is, 77
# when the module is not installed.
use strict;
use warnings;

eval { require XBase; require XBase::Index; 1 } or do { print "skipped: XBase not installed\n"; exit 77; };

my $dir = shift or die "usage: check_kept_ndx.pl DIR\n";
chdir $dir or die "$dir: $!\n";
my %key_field = (CALL => ['CALL', 'HOST'], TRANS => ['TRANS', 'HOST'], HUBS => ['HUBS', 'HOST'],
                 ROUTE => ['ROUTE', 'WORKGROUP'], RTOTAL => ['ROUTE', 'TOTALMSG']);
my $failures = 0;
for my $index (sort keys %key_field) {
    next unless -e "$index.NDX";
    my ($table, $field) = @{ $key_field{$index} };
    my $dbf = XBase->new("$table.DBF") or do { print "$table.DBF: ", XBase->errstr, "\n"; $failures++; next };
    my $ndx = XBase::Index->new("$index.NDX", dbf => $dbf)
        or do { print "$index.NDX: ", XBase::Index->errstr, "\n"; $failures++; next };
    $ndx->prepare_select;
    my (%seen, $previous, @keys);
    while (my ($key, $recno) = $ndx->fetch) {
        push @keys, $key;
        if (defined $previous && $previous gt $key) { print "$index: '$previous' before '$key'\n"; $failures++; }
        $previous = $key;
        if ($seen{$recno}++) { print "$index: record $recno twice\n"; $failures++; }
        my (undef, $stored) = $dbf->get_record($recno - 1, $field);
        (my $k = $key) =~ s/^\s+|\s+$//g;
        (my $s = defined $stored ? $stored : '') =~ s/^\s+|\s+$//g;
        if ($k ne $s) { print "$index: record $recno has key '$k' but field '$s'\n"; $failures++; }
    }
    for my $key (@keys) {
        $ndx->prepare_select_eq($key);
        my ($found) = $ndx->fetch;
        if (!defined $found || $found ne $key) {
            printf "%s: a search for '%s' finds %s\n", $index, $key, defined $found ? "'$found'" : "nothing";
            $failures++;
            last;
        }
    }
    my $records = $dbf->last_record + 1;
    if (scalar(keys %seen) != $records) {
        printf "%s: %d of %d records in the index\n", $index, scalar(keys %seen), $records;
        $failures++;
    }
}
exit($failures ? 1 : 0);
