-- Tavrelin Cloud: the tables the desktop program synchronises, for a Supabase
-- project (PostgreSQL 15). Apply once to a new project (SQL editor, or
-- psql -1 -f cloud/schema.sql); see the README.
--
-- Every table holds the records of many accounts: `id` is the cloud's own key,
-- `user_id` the owner (row security lets a signed-in user reach only their
-- own rows), `sync_id` the record's name on every computer of the account and
-- `local_id` its id on the computer that uploaded it. The other relation
-- columns ending in `_id` are that computer's ids too (whole numbers); the
-- `_sync_id` ones name the related record across computers.
--
-- Types follow what the program sends: whole numbers for ids, counts and the
-- 0/1 flags, double precision for prices and amounts (its local REAL), ISO
-- dates as `date`, time stamps as `timestamptz`, everything else text.
-- `updated_at` is the program's own change stamp: nothing here rewrites it.

create table public.collections (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    name text,
    species text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint collections_user_sync_id_key unique (user_id, sync_id)
);

create table public.birds (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    collection_id bigint,
    collection_sync_id uuid,
    name text,
    ring_number text,
    species text,
    mutation_visual text,
    mutation_genetic text,
    sex text,
    birth_date date,
    status text,
    origin text,
    purchase_price double precision,
    purchase_date date,
    sale_price double precision,
    sale_date date,
    notes text,
    cage_no text,
    cites_name text,
    averbamento_ano text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint birds_user_sync_id_key unique (user_id, sync_id),
    constraint birds_user_local_id_unique unique (user_id, local_id)
);
-- A ring names one bird of the account: the export finds a bird it does not
-- know by its sync id by the ring (a tombstone gives its ring up).
create unique index birds_user_ring_number_unique on public.birds (user_id, ring_number)
    where ring_number is not null and ring_number <> '';

create table public.pairs (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    collection_id bigint,
    collection_sync_id uuid,
    male_bird_id bigint,
    male_bird_sync_id uuid,
    female_bird_id bigint,
    female_bird_sync_id uuid,
    start_date date,
    end_date date,
    is_active integer,
    cage_no text,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint pairs_user_sync_id_key unique (user_id, sync_id)
);

create table public.clutches (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    collection_id bigint,
    collection_sync_id uuid,
    pair_id bigint,
    pair_sync_id uuid,
    reg_number text,
    viveiro_no text,
    ninhada_no text,
    lay_date date,
    incubation_days integer,
    is_closed integer,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint clutches_user_sync_id_key unique (user_id, sync_id)
);

-- The program's clutch_eggs.
create table public.eggs (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    clutch_id bigint,
    clutch_sync_id uuid,
    egg_no integer,
    lay_date date,
    incubation_start date,
    expected_hatch_date date,
    hatch_date date,
    ring_number text,
    sex text,
    egg_status text,
    bird_status text,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint eggs_user_sync_id_key unique (user_id, sync_id)
);

create table public.expenses (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    collection_id bigint,
    collection_sync_id uuid,
    expense_date date,
    category text,
    description text,
    amount double precision,
    related_bird_id bigint,
    related_bird_sync_id uuid,
    source_type text,
    source_id bigint,
    bird_sync_id uuid,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint expenses_user_sync_id_key unique (user_id, sync_id)
);

create table public.revenues (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    collection_id bigint,
    collection_sync_id uuid,
    revenue_date date,
    category text,
    description text,
    amount double precision,
    related_bird_id bigint,
    related_bird_sync_id uuid,
    source_type text,
    source_id bigint,
    bird_sync_id uuid,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint revenues_user_sync_id_key unique (user_id, sync_id)
);

create table public.health_products (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    name text,
    type text,
    default_dose text,
    default_duration_days integer,
    default_frequency text,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint health_products_user_sync_id_key unique (user_id, sync_id)
);

create table public.health_treatments (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    collection_id bigint,
    collection_sync_id uuid,
    name text,
    treatment_type text,
    product_id bigint,
    product_sync_id uuid,
    product_name text,
    dose text,
    start_date date,
    end_date date,
    frequency text,
    status text,
    is_general integer,
    include_cages text,
    exclude_cages text,
    exclude_rings text,
    exclude_inactive integer,
    exclude_active_clutches integer,
    exclude_with_chicks integer,
    exclude_to_ring integer,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint health_treatments_user_sync_id_key unique (user_id, sync_id)
);

create table public.health_treatment_birds (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null default auth.uid(),
    sync_id uuid not null default gen_random_uuid(),
    local_id bigint,
    treatment_id bigint,
    treatment_sync_id uuid,
    bird_id bigint,
    bird_sync_id uuid,
    scheduled_date date,
    status text,
    excluded integer,
    exclusion_reason text,
    done_date date,
    notes text,
    created_at timestamptz default now(),
    updated_at timestamptz not null default now(),
    deleted_at timestamptz,
    constraint health_treatment_birds_user_sync_id_key unique (user_id, sync_id)
);

-- Row security, privileges and the indexes of the program's reads, alike for
-- every table. Supabase grants every new table to `anon` and `authenticated`:
-- the publishable key (`anon`) gets nothing, a signed-in user the four verbs
-- on their own rows.
do $$
declare
    t text;
begin
    foreach t in array array['collections', 'birds', 'pairs', 'clutches', 'eggs', 'expenses', 'revenues',
                             'health_products', 'health_treatments', 'health_treatment_birds'] loop
        execute format('alter table public.%I enable row level security', t);
        execute format('revoke all on table public.%I from public, anon, authenticated', t);
        execute format('grant select, insert, update, delete on table public.%I to authenticated', t);
        execute format('create policy %I on public.%I for all to authenticated '
                       'using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()))',
                       t || '_own_rows', t);
        -- The import reads the user's rows page by page in this order.
        execute format('create index %I on public.%I (user_id, updated_at, id)', t || '_user_updated_id_idx', t);
        -- The export's look-ups by the uploading computer's id.
        if t <> 'birds' then
            execute format('create index %I on public.%I (user_id, local_id)', t || '_user_local_id_idx', t);
        end if;
    end loop;
end
$$;
