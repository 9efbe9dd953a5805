; Response file for a silent installation of the card's software, read by setup -s.
[Install]
Folder=/opt/tovix
Components=driver,client

[Card]
FriendlyName=Wavorin 802.11a/b Wireless LAN Card
Enabled=1
