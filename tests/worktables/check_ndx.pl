#!/usr/bin/perl
# Reads the .NDX files the kit wrote with an independent reader (XBase::Index from
# libdbd-xbase-perl): every index must give, in key order, exactly the records
# the kit's own walk gave, with keys in ascending order that match the records.
# Exit 77 (skipped) only when the module is not installed.
use strict;
use warnings;
use File::Temp qw(tempdir);

eval { require XBase; require XBase::Index; 1 } or do { print "skipped: XBase not installed\n"; exit 77; };

my $writer = shift or die "usage: check_ndx.pl WRITER\n";
my $dir = tempdir(CLEANUP => 1);
system($writer, $dir) == 0 or die "writer failed\n";
chdir $dir or die;

my %key_field = (ROUTE => ['ROUTE', 'WORKGROUP'], RTOTAL => ['ROUTE', 'TOTALMSG'],
                 SESSION => ['SESSION', 'ID'], HUBS => ['HUBS', 'HOST']);
my $failures = 0;
for my $index (sort keys %key_field) {
    my ($table, $field) = @{ $key_field{$index} };
    open my $ord, '<', "$index.ORD" or die;
    chomp(my @want = <$ord>);
    close $ord;
    my $dbf = XBase->new("$table.DBF") or die XBase->errstr;
    my $ndx = XBase::Index->new("$index.NDX", dbf => $dbf) or die XBase::Index->errstr;
    $ndx->prepare_select;
    my (@got, $previous);
    while (my ($key, $recno) = $ndx->fetch) {
        push @got, $recno;
        if (defined $previous && $previous gt $key) { print "$index: $previous before $key\n"; $failures++; }
        $previous = $key;
        my (undef, $stored) = $dbf->get_record($recno - 1, $field);
        (my $k = $key) =~ s/\s+$//;
        (my $s = defined $stored ? $stored : '') =~ s/\s+$//;
        $s =~ s/^\s+// if $field eq 'TOTALMSG';
        $k =~ s/^\s+// if $field eq 'TOTALMSG';
        if ($k ne $s) { print "$index: record $recno has key '$k' but field '$s'\n"; $failures++; }
    }
    if ("@got" ne "@want") {
        printf "%s: reader gives %d records, kit %d; first difference at %d\n", $index, scalar @got, scalar @want,
            (grep { ($got[$_] // -1) != ($want[$_] // -1) } 0 .. $#want)[0] // -1;
        $failures++;
    }
    printf "%s: %d entries, %d pages\n", $index, scalar @got, (-s "$index.NDX") / 512;
}
print "$failures failures\n";
exit($failures ? 1 : 0);
